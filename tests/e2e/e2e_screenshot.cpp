// Screenshots of the virtual display: the root's picture with every window laid over it as it paints itself.
#include "e2e_harness.h"

#include <cstdint>
#include <map>
#include <stdexcept>

#include <QByteArray>
#include <QImage>
#include <QPainter>

namespace velmora::e2e {

namespace {

std::uint32_t big_endian_word(const std::string& data, std::size_t offset)
{
    if (offset + 4 > data.size()) {
        throw std::runtime_error("window dump cut short");
    }
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])); };
    return byte(offset) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3);
}

} // namespace

namespace {

QImage xwd_to_image(const std::string& xwd)
{
    // The header is 25 big-endian words, then the window name up to header_size, then the colour map entries.
    const auto word = [&](int index) { return big_endian_word(xwd, static_cast<std::size_t>(index) * 4); };
    const std::uint32_t header_size = word(0);
    const std::uint32_t width = word(4);
    const std::uint32_t height = word(5);
    const std::uint32_t byte_order = word(7);
    const std::uint32_t bits_per_pixel = word(11);
    const std::uint32_t bytes_per_line = word(12);
    const std::uint32_t colours = word(19);
    // Three or four bytes a pixel; a line may hold more than its pixels.
    const std::uint32_t stride = bits_per_pixel / 8;
    if (word(2) != 2 || (bits_per_pixel != 24 && bits_per_pixel != 32) || width == 0 || height == 0 ||
        bytes_per_line < width * stride) {
        throw std::runtime_error("unsupported window dump: format " + std::to_string(word(2)) + ", " +
                                 std::to_string(bits_per_pixel) + " bits per pixel");
    }
    const std::size_t pixels = static_cast<std::size_t>(header_size) + static_cast<std::size_t>(colours) * 12;
    if (pixels + static_cast<std::size_t>(bytes_per_line) * height > xwd.size()) {
        throw std::runtime_error("window dump cut short");
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(xwd.data() + pixels + std::size_t{y} * bytes_per_line);
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(static_cast<int>(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + std::size_t{x} * stride;
            // LSB first: blue, green, red; MSB first the other way round (a fourth byte is unused).
            const std::uint32_t value = byte_order == 0 ? (p[0] | p[1] << 8 | std::uint32_t{p[2]} << 16)
                                                        : (p[stride - 1] | p[stride - 2] << 8 |
                                                           std::uint32_t{p[stride - 3]} << 16);
            out[x] = 0xff000000u | value;
        }
    }
    return image;
}

} // namespace

namespace {

/// The managed windows from the bottom of the stack to the top; none without a window manager.
std::vector<std::string> stacked_windows()
{
    std::vector<std::string> windows;
    const std::string list = shell("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    const auto hash = list.find('#');
    if (hash == std::string::npos) {
        return windows;
    }
    std::istringstream ids(list.substr(hash + 1));
    for (std::string id; std::getline(ids, id, ',');) {
        id.erase(0, id.find_first_not_of(" \n"));
        id.erase(id.find_last_not_of(" \n") + 1);
        if (!id.empty()) {
            windows.push_back(id);
        }
    }
    return windows;
}

/// The numbers after `label` in a tool's output, as many as `count`; none when the label is missing.
std::vector<int> numbers_after(const std::string& text, const std::string& label, std::size_t count)
{
    std::vector<int> numbers;
    const auto at = text.find(label);
    if (at == std::string::npos) {
        return numbers;
    }
    std::istringstream rest(text.substr(at + label.size()));
    for (std::string word; numbers.size() < count && rest >> word;) {
        try {
            numbers.push_back(std::stoi(word));
        } catch (const std::exception&) {
            break;
        }
    }
    return numbers;
}

} // namespace

void E2eTest::screenshot(const std::string& name) const
{
    // Two round trips through the client's event loop let a window that just opened paint first.
    if (fs::exists(automation_socket())) {
        for (int i = 0; i < 2; ++i) {
            (void)automation_command(automation_socket(), {{"op", "windows"}});
        }
    }
    const fs::path dump = m_temp.path() / "screen.xwd";
    fs::remove(dump);
    shell("xwd -root -silent -out " + quoted(dump.string()) + " 2>/dev/null");
    QImage screen;
    try {
        screen = xwd_to_image(read_text(dump));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "screenshot " << name << ": " << error.what();
        return;
    }
    // Under the window manager the root's pixels hold the frames, but the client's dialogs read back black there
    // (and by their own window id too, once another window is over them). So every managed window is laid over the
    // root's picture from the bottom of the stack up: its frame as the root shows it, then its pixels as the client
    // paints them (its hook renders its own windows) or, for another program's window, as its window id reads.
    std::map<unsigned long, QImage> painted;
    if (fs::exists(automation_socket())) {
        const auto answer = automation_command(automation_socket(), {{"op", "grab"}});
        for (const auto& window : answer.value("result", nlohmann::json::array())) {
            const QByteArray png =
                QByteArray::fromBase64(QByteArray::fromStdString(window.value("png", std::string())));
            painted[std::stoul(window.value("window_id", std::string("0")))] = QImage::fromData(png, "PNG");
        }
    }
    const QImage root = screen;
    QPainter painter(&screen);
    for (const std::string& window : stacked_windows()) {
        const std::string info = shell("xwininfo -id " + window + " 2>/dev/null");
        const auto x = numbers_after(info, "Absolute upper-left X:", 1);
        const auto y = numbers_after(info, "Absolute upper-left Y:", 1);
        if (x.empty() || y.empty() || info.find("IsViewable") == std::string::npos) {
            continue;
        }
        // Left, right, top and bottom.
        const auto frame = numbers_after(
            shell("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null"), "=", 4);
        const auto width = numbers_after(info, "Width:", 1);
        const auto height = numbers_after(info, "Height:", 1);
        if (frame.size() == 4 && !width.empty() && !height.empty()) {
            const QRect outer(x[0] - frame[0], y[0] - frame[2], width[0] + frame[0] + frame[1],
                              height[0] + frame[2] + frame[3]);
            painter.drawImage(outer.topLeft(), root, outer);
        }
        if (const auto found = painted.find(std::stoul(window, nullptr, 16));
            found != painted.end() && !found->second.isNull()) {
            painter.drawImage(QPoint(x[0], y[0]), found->second);
            continue;
        }
        const fs::path own = m_temp.path() / "window.xwd";
        fs::remove(own);
        shell("xwd -id " + window + " -silent -out " + quoted(own.string()) + " 2>/dev/null");
        try {
            painter.drawImage(QPoint(x[0], y[0]), xwd_to_image(read_text(own)));
        } catch (const std::exception&) {
            // A window partly off the screen cannot be read by itself: the root's pixels stay.
        }
    }
    painter.end();
    const fs::path png = fs::path(VELMORA_BUILD_DIR) / "e2e" / m_journey / (name + ".png");
    fs::create_directories(png.parent_path());
    if (!screen.save(QString::fromStdString(png.string()), "PNG")) {
        ADD_FAILURE() << "screenshot " << name << ": could not write " << png;
    }
}

} // namespace velmora::e2e
