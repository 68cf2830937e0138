// Uncompressed BMP (palette of 1, 4 or 8 bits; 16, 24 or 32 bits, with or without bit-field masks), read by hand:
// its work is one pass over pixels the header declared and the file holds. Run-length and embedded JPEG or PNG
// variants are not read.
#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "velmora/support/image_decoder_parts.h"

namespace velmora::support::image_detail {
namespace {

std::uint32_t little(std::string_view file, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

/// One channel of a bit-field mask: where it starts and how wide it is, scaled to eight bits when read.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(std::uint32_t m = 0)
        : mask(m)
        , shift(m == 0 ? 0 : std::countr_zero(m))
        , bits(m == 0 ? 0 : std::popcount(m))
    {}

    std::uint8_t read(std::uint32_t pixel) const
    {
        if (bits == 0) {
            return 0;
        }
        const std::uint32_t value = (pixel & mask) >> shift;
        const std::uint32_t top = (std::uint32_t{1} << std::min(bits, 31)) - 1;
        return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
};

struct BmpLayout
{
    std::size_t pixels_at = 0;
    int bits = 0;
    bool top_down = false;
    std::array<Channel, 3> masks;
    /// Four bytes an entry (blue, green, red, unused), three in the oldest header.
    std::vector<std::array<std::uint8_t, 3>> palette;
};

/// The layout from the headers; false for a variant not read here or one that runs past the file.
bool read_layout(std::string_view file, BmpLayout& layout)
{
    const std::uint32_t header = little(file, 14, 4);
    const bool core = header == 12;
    if (!core && header < 40) {
        return false;
    }
    const std::size_t info_end = 14 + std::size_t{header};
    if (file.size() < info_end) {
        return false;
    }
    layout.pixels_at = little(file, 10, 4);
    layout.bits = static_cast<int>(little(file, core ? 24 : 28, 2));
    layout.top_down = !core && static_cast<std::int32_t>(little(file, 22, 4)) < 0;
    const std::uint32_t compression = core ? 0 : little(file, 30, 4);
    // 0: none; 3 and 6: bit fields (their masks after a 40-byte header, inside a longer one).
    if (compression == 3 || compression == 6) {
        if (layout.bits != 16 && layout.bits != 32) {
            return false;
        }
        if (file.size() < 54 + 12) {
            return false;
        }
        layout.masks = {Channel(little(file, 54, 4)), Channel(little(file, 58, 4)), Channel(little(file, 62, 4))};
    } else if (compression != 0) {
        return false;
    } else if (layout.bits == 16) {
        layout.masks = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    } else if (layout.bits == 32) {
        layout.masks = {Channel(0xFF0000), Channel(0xFF00), Channel(0xFF)};
    }
    if (layout.bits == 1 || layout.bits == 4 || layout.bits == 8) {
        const std::size_t entry = core ? 3 : 4;
        std::size_t colours = core ? 0 : little(file, 46, 4);
        if (colours == 0 || colours > (std::size_t{1} << layout.bits)) {
            colours = std::size_t{1} << layout.bits;
        }
        const std::size_t palette_at = info_end;
        if (file.size() < palette_at + colours * entry) {
            return false;
        }
        for (std::size_t i = 0; i < colours; ++i) {
            const std::size_t at = palette_at + i * entry;
            layout.palette.push_back({static_cast<std::uint8_t>(file[at + 2]),
                                      static_cast<std::uint8_t>(file[at + 1]),
                                      static_cast<std::uint8_t>(file[at])});
        }
        return true;
    }
    return layout.bits == 16 || layout.bits == 24 || layout.bits == 32;
}

void read_row(const unsigned char* in, const BmpLayout& layout, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 4) {
        out[3] = 255;
        if (layout.bits <= 8) {
            const int per_byte = 8 / layout.bits;
            const unsigned char byte = in[x / per_byte];
            const int shift = 8 - layout.bits * (x % per_byte + 1);
            const std::size_t index = (byte >> shift) & ((1U << layout.bits) - 1);
            // An index past a short palette reads as black, as other readers show it.
            const std::array<std::uint8_t, 3> colour =
                index < layout.palette.size() ? layout.palette[index] : std::array<std::uint8_t, 3>{};
            std::copy(colour.begin(), colour.end(), out);
        } else if (layout.bits == 24) {
            const unsigned char* pixel = in + static_cast<std::size_t>(x) * 3;
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
        } else {
            const int bytes = layout.bits / 8;
            std::uint32_t pixel = 0;
            for (int i = bytes - 1; i >= 0; --i) {
                pixel = pixel << 8 | in[static_cast<std::size_t>(x * bytes + i)];
            }
            for (std::size_t channel = 0; channel < 3; ++channel) {
                out[channel] = layout.masks[channel].read(pixel);
            }
        }
    }
}

} // namespace

ImageDecodeResult decode_bmp(const Decoding& decoding)
{
    BmpLayout layout;
    if (!read_layout(decoding.file, layout)) {
        return refused(ImageRefusal::UNSUPPORTED_FORMAT);
    }
    const int width = static_cast<int>(decoding.size.width);
    const int height = static_cast<int>(decoding.size.height);
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(layout.bits) + 31) / 32 * 4;
    if (layout.pixels_at > decoding.file.size() ||
        (decoding.file.size() - layout.pixels_at) / stride < static_cast<std::size_t>(height)) {
        return refused(ImageRefusal::DAMAGED);
    }
    const int factor = reduction_factor(width, height, decoding.reduction);
    if (RowReducer::memory(width, height, factor) + static_cast<std::size_t>(width) * 4 >
        decoding.limits.max_memory_bytes) {
        return refused(ImageRefusal::TOO_MUCH_MEMORY);
    }
    RowReducer reducer(width, height, factor);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    const auto* pixels = reinterpret_cast<const unsigned char*>(decoding.file.data()) + layout.pixels_at;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up unless the height was negative.
        const int stored = layout.top_down ? y : height - 1 - y;
        read_row(pixels + static_cast<std::size_t>(stored) * stride, layout, width, row.data());
        reducer.add_row(row.data());
    }
    return ImageDecodeResult{reducer.take(), ImageRefusal::NONE};
}

} // namespace velmora::support::image_detail
