/*
 * Recognises a picture's format from its leading bytes and picks the declared sides out of the
 * header. read_image_header tries one signature after another and, where the format has sides to
 * find, passes the shared Header view to a function that reads fixed offsets or, for JPEG, walks
 * the segments. Netpbm and SVG are text, so they are parsed from the raw bytes instead. Sides are
 * handed on as declared: zero or enormous values are not rejected here, so limits are the caller's
 * to apply.
 */
#include "velmora/support/image_header.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace velmora::support {
namespace {

/// Bounds-checked reads of a file's bytes.
class Header
{
public:
    explicit Header(std::string_view bytes)
        : m_bytes(bytes)
    {}

    bool has(std::size_t offset, std::size_t count) const
    {
        // Subtracting from the size, rather than adding offset and count, keeps a huge offset from
        // wrapping round to a small sum that would pass.
        return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
    }
    bool starts_with(std::size_t offset, std::string_view text) const
    {
        return has(offset, text.size()) && m_bytes.substr(offset, text.size()) == text;
    }
    // Unchecked, as are the wider reads built on it: callers first confirm with has() that the
    // whole range exists.
    std::uint32_t byte(std::size_t offset) const
    {
        // Where char is signed, 0xFF would otherwise widen to 0xFFFFFFFF and spoil the shifts and
        // ORs of the wider reads.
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
        // Bytes 80 07 give 0x80 | 0x700 = 0x780, a side of 1920.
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
    std::string_view bytes() const
    {
        return m_bytes;
    }

private:
    std::string_view m_bytes;
};

std::optional<ImageSize> png_size(const Header& file)
{
    // The IHDR chunk comes first, right after the signature.
    if (!file.starts_with(12, "IHDR") || !file.has(16, 8)) {
        return std::nullopt;
    }
    return ImageSize{file.big32(16), file.big32(20)};
}

bool is_jpeg_frame_marker(std::uint32_t marker)
{
    // C4, C8 and CC lie inside the range but start no frame: Huffman tables, a reserved code and
    // arithmetic conditioning.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageSize> jpeg_size(const Header& file)
{
    // Segment by segment up to the frame header; the segments before it (metadata, thumbnails) are skipped whole.
    std::size_t at = 2;
    // Each turn moves the offset forward, so the walk ends when the file does; a segment length
    // reaching past the end fails this check.
    while (file.has(at, 2)) {
        if (file.byte(at) != 0xFF) {
            return std::nullopt;
        }
        const std::uint32_t marker = file.byte(at + 1);
        if (marker == 0xFF) {
            // Fill bytes of FF may precede a marker; stepping by one lets the second FF serve as
            // the next prefix.
            ++at;
            continue;
        }
        at += 2;
        // These markers stand alone, with no length field to skip by.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue;
        }
        // Once a scan starts, entropy-coded data follows that cannot be walked as segments, so a
        // frame header must have come before.
        if (marker == 0xD9 || marker == 0xDA || !file.has(at, 2)) {
            return std::nullopt;
        }
        const std::size_t length = file.big16(at);
        // The length counts its own two bytes; a smaller one would resume the walk inside the
        // length field.
        if (length < 2) {
            return std::nullopt;
        }
        if (is_jpeg_frame_marker(marker)) {
            if (!file.has(at, 7)) {
                return std::nullopt;
            }
            // After the length (two bytes) and the sample precision (one) the height comes first,
            // then the width.
            return ImageSize{file.big16(at + 5), file.big16(at + 3)};
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<ImageSize> gif_size(const Header& file)
{
    if (!file.has(6, 4)) {
        return std::nullopt;
    }
    return ImageSize{file.little16(6), file.little16(8)};
}

std::optional<ImageSize> bmp_size(const Header& file)
{
    if (!file.has(14, 4)) {
        return std::nullopt;
    }
    // The old 12-byte core header stores unsigned 16-bit sides; the later ones use 32 bits.
    if (file.little32(14) == 12) {
        if (!file.has(18, 4)) {
            return std::nullopt;
        }
        return ImageSize{file.little16(18), file.little16(20)};
    }
    if (!file.has(18, 8)) {
        return std::nullopt;
    }
    // Signed: a negative height stores the rows top-down.
    const auto width = static_cast<std::int32_t>(file.little32(18));
    const auto height = static_cast<std::int32_t>(file.little32(22));
    // Widened before abs, because the magnitude of -2147483648 does not fit in 32 bits.
    return ImageSize{std::abs(static_cast<std::int64_t>(width)), std::abs(static_cast<std::int64_t>(height))};
}

std::optional<ImageSize> webp_size(const Header& file)
{
    if (file.starts_with(12, "VP8X") && file.has(24, 6)) {
        // Sides are stored less one: bytes 7F 07 00 read as 1919 and mean 1920.
        return ImageSize{file.little24(24) + 1, file.little24(27) + 1};
    }
    if (file.starts_with(12, "VP8L") && file.has(20, 5) && file.byte(20) == 0x2F) {
        const std::uint32_t bits = file.little32(21);
        // Two 14-bit fields, each less one, packed from the lowest bit: width in bits 0 to 13,
        // height in bits 14 to 27.
        return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (file.starts_with(12, "VP8 ") && file.has(23, 7) && file.starts_with(23, "\x9d\x01\x2a")) {
        // The top two bits of each field are a scaling hint, not part of the side.
        return ImageSize{file.little16(26) & 0x3FFF, file.little16(28) & 0x3FFF};
    }
    return std::nullopt;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// "P1" to "P6", then the width and the height as decimal text between blanks and comments.
std::optional<ImageSize> netpbm_size(std::string_view file)
{
    std::size_t at = 2;
    // Advances the shared offset, so the first call yields the width and the second the height.
    const auto next_number = [&]() -> std::optional<std::int64_t> {
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n' && file[at] != '\r') {
                    ++at;
                }
            } else if (is_blank(file[at])) {
                ++at;
            } else {
                break;
            }
        }
        std::int64_t value = 0;
        std::size_t digits = 0;
        for (; at < file.size() && file[at] >= '0' && file[at] <= '9'; ++at, ++digits) {
            // Past twelve digits the side is absurd whatever follows; it reads as the largest value.
            if (digits < 12) {
                value = value * 10 + (file[at] - '0');
            }
        }
        if (digits == 0) {
            // A sign, a letter or the end of the file where a number should start.
            return std::nullopt;
        }
        return digits <= 12 ? value : std::numeric_limits<std::int32_t>::max();
    };
    const auto width = next_number();
    const auto height = width ? next_number() : std::nullopt;
    if (!height) {
        return std::nullopt;
    }
    return ImageSize{*width, *height};
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// XML text (after a byte order mark and blanks) with an svg element within its first few KiB.
bool looks_like_svg(std::string_view file)
{
    if (file.starts_with("\xEF\xBB\xBF")) {
        file.remove_prefix(3);
    }
    while (!file.empty() && is_blank(file.front())) {
        file.remove_prefix(1);
    }
    if (file.empty() || file.front() != '<') {
        return false;
    }
    constexpr std::string_view kElement = "<svg";
    const std::string_view start = file.substr(0, 65536);
    // Only the file's characters are lowered, so kElement must stay in lower case.
    const auto found = std::search(start.begin(), start.end(), kElement.begin(), kElement.end(),
                                   [](char a, char b) { return lower(a) == b; });
    return found != start.end();
}

} // namespace

ImageHeader read_image_header(std::string_view bytes)
{
    const Header file(bytes);
    if (file.starts_with(0, "\x89PNG\r\n\x1a\n")) {
        // A full signature keeps its format even when the sides cannot be read, unlike BMP and
        // Netpbm below, which fall back to UNKNOWN.
        return {ImageFormat::PNG, png_size(file)};
    }
    if (file.starts_with(0, "\xFF\xD8\xFF")) {
        return {ImageFormat::JPEG, jpeg_size(file)};
    }
    if (file.starts_with(0, "GIF87a") || file.starts_with(0, "GIF89a")) {
        return {ImageFormat::GIF, gif_size(file)};
    }
    // RIFF also wraps other kinds of file, so the form type at offset 8 must match too.
    if (file.starts_with(0, "RIFF") && file.starts_with(8, "WEBP")) {
        return {ImageFormat::WEBP, webp_size(file)};
    }
    if (file.starts_with(0, "\x1F\x8B")) {
        return {ImageFormat::GZIP, std::nullopt};
    }
    if (file.starts_with(0, "BM")) {
        // Two letters are a weak sign: only a header that reads as a BMP's names the format.
        if (const auto size = bmp_size(file)) {
            return {ImageFormat::BMP, size};
        }
        return {};
    }
    // The length test comes first because the reads after it, bytes[2] included, are unchecked.
    if (file.has(0, 3) && file.byte(0) == 'P' && file.byte(1) >= '1' && file.byte(1) <= '6' &&
        (is_blank(bytes[2]) || bytes[2] == '#')) {
        if (const auto size = netpbm_size(bytes)) {
            return {ImageFormat::NETPBM, size};
        }
        return {};
    }
    if (looks_like_svg(bytes)) {
        return {ImageFormat::SVG, std::nullopt};
    }
    return {};
}

} // namespace velmora::support
