#include "velmora/application/services/people/employee_photo.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

/// Bounds-checked reads of a file's bytes.
class Header
{
public:
    explicit Header(std::string_view bytes)
        : m_bytes(bytes)
    {}

    std::size_t size() const
    {
        return m_bytes.size();
    }
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    bool starts_with(std::size_t offset, std::string_view text) const
    {
        return has(offset, text.size()) && m_bytes.substr(offset, text.size()) == text;
    }
    std::uint32_t byte(std::size_t offset) const
    {
        return static_cast<unsigned char>(m_bytes[offset]);
    }
    std::uint32_t big16(std::size_t offset) const
    {
        return byte(offset) << 8 | byte(offset + 1);
    }
    std::uint32_t big32(std::size_t offset) const
    {
        return big16(offset) << 16 | big16(offset + 2);
    }
    std::uint32_t little16(std::size_t offset) const
    {
        return byte(offset) | byte(offset + 1) << 8;
    }
    std::uint32_t little24(std::size_t offset) const
    {
        return little16(offset) | byte(offset + 2) << 16;
    }
    std::uint32_t little32(std::size_t offset) const
    {
        return little16(offset) | little16(offset + 2) << 16;
    }

private:
    std::string_view m_bytes;
};

std::optional<PhotoSize> png_size(const Header& file)
{
    // The signature, then the IHDR chunk, which comes first.
    if (!file.starts_with(0, "\x89PNG\r\n\x1a\n") || !file.starts_with(12, "IHDR") || !file.has(16, 8)) {
        return std::nullopt;
    }
    return PhotoSize{file.big32(16), file.big32(20)};
}

bool is_jpeg_frame_marker(std::uint32_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PhotoSize> jpeg_size(const Header& file)
{
    if (!file.has(0, 2) || file.byte(0) != 0xFF || file.byte(1) != 0xD8) {
        return std::nullopt;
    }
    // Segment by segment up to the frame header; the segments before it (metadata, thumbnails) are skipped whole.
    std::size_t at = 2;
    while (file.has(at, 2)) {
        if (file.byte(at) != 0xFF) {
            return std::nullopt;
        }
        const std::uint32_t marker = file.byte(at + 1);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || !file.has(at, 2)) {
            return std::nullopt;
        }
        const std::size_t length = file.big16(at);
        if (length < 2) {
            return std::nullopt;
        }
        if (is_jpeg_frame_marker(marker)) {
            if (!file.has(at, 7)) {
                return std::nullopt;
            }
            return PhotoSize{file.big16(at + 5), file.big16(at + 3)};
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<PhotoSize> gif_size(const Header& file)
{
    if ((!file.starts_with(0, "GIF87a") && !file.starts_with(0, "GIF89a")) || !file.has(6, 4)) {
        return std::nullopt;
    }
    return PhotoSize{file.little16(6), file.little16(8)};
}

std::optional<PhotoSize> bmp_size(const Header& file)
{
    if (!file.starts_with(0, "BM") || !file.has(14, 4)) {
        return std::nullopt;
    }
    if (file.little32(14) == 12) {
        if (!file.has(18, 4)) {
            return std::nullopt;
        }
        return PhotoSize{file.little16(18), file.little16(20)};
    }
    if (!file.has(18, 8)) {
        return std::nullopt;
    }
    // Signed: a negative height stores the rows top-down.
    const auto width = static_cast<std::int32_t>(file.little32(18));
    const auto height = static_cast<std::int32_t>(file.little32(22));
    return PhotoSize{std::abs(static_cast<std::int64_t>(width)), std::abs(static_cast<std::int64_t>(height))};
}

std::optional<PhotoSize> webp_size(const Header& file)
{
    if (!file.starts_with(0, "RIFF") || !file.starts_with(8, "WEBP")) {
        return std::nullopt;
    }
    if (file.starts_with(12, "VP8X") && file.has(24, 6)) {
        return PhotoSize{file.little24(24) + 1, file.little24(27) + 1};
    }
    if (file.starts_with(12, "VP8L") && file.has(20, 5) && file.byte(20) == 0x2F) {
        const std::uint32_t bits = file.little32(21);
        return PhotoSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (file.starts_with(12, "VP8 ") && file.has(23, 7) && file.starts_with(23, "\x9d\x01\x2a")) {
        return PhotoSize{file.little16(26) & 0x3FFF, file.little16(28) & 0x3FFF};
    }
    return std::nullopt;
}

/// PBM, PGM and PPM: "P1" to "P6", then the width and the height as decimal text between blanks and comments.
std::optional<PhotoSize> netpbm_size(std::string_view file)
{
    if (file.size() < 2 || file[0] != 'P' || file[1] < '1' || file[1] > '6') {
        return std::nullopt;
    }
    std::size_t at = 2;
    const auto next_number = [&]() -> std::optional<std::int64_t> {
        while (at < file.size()) {
            const char c = file[at];
            if (c == '#') {
                while (at < file.size() && file[at] != '\n' && file[at] != '\r') {
                    ++at;
                }
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++at;
            } else {
                break;
            }
        }
        std::int64_t value = 0;
        std::size_t digits = 0;
        for (; at < file.size() && file[at] >= '0' && file[at] <= '9'; ++at, ++digits) {
            // Anything past this many digits is refused anyway.
            if (digits < 12) {
                value = value * 10 + (file[at] - '0');
            }
        }
        if (digits == 0) {
            return std::nullopt;
        }
        return digits <= 12 ? value : kMaxPhotoPixels * kMaxPhotoSide;
    };
    const auto width = next_number();
    const auto height = width ? next_number() : std::nullopt;
    if (!height) {
        return std::nullopt;
    }
    return PhotoSize{*width, *height};
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    return c == '/' ? 63 : -1;
}

/// Characters outside the alphabet (padding included) are skipped, as the views decode it.
std::string lenient_base64_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value < 0) {
            continue;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

std::string size_text(PhotoSize size)
{
    return std::to_string(size.width) + "×" + std::to_string(size.height);
}

} // namespace

std::optional<PhotoSize> read_photo_size(std::string_view file)
{
    const Header header(file);
    for (const auto reader : {png_size, jpeg_size, gif_size, bmp_size, webp_size}) {
        if (const auto size = reader(header)) {
            return size;
        }
    }
    return netpbm_size(file);
}

void check_photo_size(PhotoSize size)
{
    const std::int64_t longer = std::max(size.width, size.height);
    const std::int64_t shorter = std::min(size.width, size.height);
    if (shorter < 1 || longer > kMaxPhotoSide || size.width * size.height > kMaxPhotoPixels) {
        throw domain::ValueError("La fotografía mide " + size_text(size) + " píxeles; se admiten de 1 a " +
                                 std::to_string(kMaxPhotoSide) + " píxeles por lado y hasta " +
                                 std::to_string(kMaxPhotoPixels / 1000000) + " megapíxeles");
    }
    if (longer > shorter * kMaxPhotoAspectRatio) {
        throw domain::ValueError("La fotografía mide " + size_text(size) +
                                 " píxeles y es demasiado alargada: el lado mayor puede medir hasta " +
                                 std::to_string(kMaxPhotoAspectRatio) + " veces el menor");
    }
}

void check_photo_data(std::string_view base64)
{
    if (const auto size = read_photo_size(lenient_base64_decode(base64))) {
        check_photo_size(*size);
    }
}

} // namespace velmora::application
