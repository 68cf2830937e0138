/*
 * Checks a picture's header against the limits, hands the file to the decoder of its format, and
 * shrinks pictures by averaging blocks of pixels. RowReducer takes rows from top to bottom through
 * add_row and keeps only the sums of the current block row beside the result, so its caller need
 * not hold the full-size picture. take comes last, since it moves the result out.
 */
#include "velmora/support/image_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "velmora/support/image_decoder_parts.h"

namespace velmora::support {
namespace image_detail {

// Rounds up for the longer side, which has a maximum, and down for the shorter, which has a
// minimum. For 4000 x 3000, longer_at_most 1500 gives 5499 / 1500 = 3 and a longer side of 1334;
// shorter_at_least 800 gives 3000 / 800 = 3 and a shorter side of 1000. The clamp turns a factor
// of 0, from a picture already smaller, into 1.
int reduction_factor(std::int64_t width, std::int64_t height, const ImageReduction& reduction)
{
    const std::int64_t longer = std::max(width, height);
    const std::int64_t shorter = std::min(width, height);
    std::int64_t factor = 1;
    if (reduction.longer_at_most > 0) {
        factor = (longer + reduction.longer_at_most - 1) / reduction.longer_at_most;
    } else if (reduction.shorter_at_least > 0) {
        factor = shorter / reduction.shorter_at_least;
    }
    return static_cast<int>(std::clamp<std::int64_t>(factor, 1, std::max<std::int64_t>(longer, 1)));
}

// Output sides round up, so a partial block at the right or bottom still gets a pixel: width 10
// with factor 4 gives 3, the last averaging two columns.
RowReducer::RowReducer(int width, int height, int factor)
    : m_width(width)
    , m_height(height)
    , m_factor(std::max(factor, 1))
    , m_out_width((width + m_factor - 1) / m_factor)
    , m_out_height((height + m_factor - 1) / m_factor)
{
    if (m_factor > 1) {
        m_sums.assign(static_cast<std::size_t>(m_out_width) * 5, 0);
    }
    m_out.resize(static_cast<std::size_t>(m_out_width) * static_cast<std::size_t>(m_out_height) * 4);
}

// Must match what the constructor allocates, because decoders check it against the memory bound
// before building a reducer.
std::size_t RowReducer::memory(int width, int height, int factor)
{
    factor = std::max(factor, 1);
    const auto out_width = static_cast<std::size_t>((width + factor - 1) / factor);
    const auto out_height = static_cast<std::size_t>((height + factor - 1) / factor);
    return out_width * out_height * 4 + (factor > 1 ? out_width * 5 * sizeof(std::uint64_t) : 0);
}

void RowReducer::add_row(const std::uint8_t* rgba)
{
    // Extra rows are dropped, as they would be written past the end of the result.
    if (m_rows_added >= m_height) {
        return;
    }
    ++m_rows_added;
    if (m_factor == 1) {
        std::memcpy(m_out.data() + static_cast<std::size_t>(m_rows_added - 1) * static_cast<std::size_t>(m_width) * 4,
                    rgba,
                    static_cast<std::size_t>(m_width) * 4);
        return;
    }
    for (int x = 0; x < m_width; ++x) {
        const std::uint8_t* pixel = rgba + static_cast<std::size_t>(x) * 4;
        std::uint64_t* sum = m_sums.data() + static_cast<std::size_t>(x / m_factor) * 5;
        const std::uint64_t alpha = pixel[3];
        // Colours are weighted by alpha so that transparent pixels do not tint the mean: opaque
        // red beside fully transparent green stays pure red, with alpha (255 + 1) / 2 = 128.
        sum[0] += pixel[0] * alpha;
        sum[1] += pixel[1] * alpha;
        sum[2] += pixel[2] * alpha;
        sum[3] += alpha;
        sum[4] += 1;
    }
    // The last block may be short: height 10 with factor 4 emits after rows 4, 8 and 10, as output
    // rows 0, 1 and 2.
    if (++m_rows_in_block == m_factor || m_rows_added == m_height) {
        emit_row();
    }
}

void RowReducer::emit_row()
{
    const int row = (m_rows_added - 1) / m_factor;
    std::uint8_t* out = m_out.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_out_width) * 4;
    for (int x = 0; x < m_out_width; ++x) {
        std::uint64_t* sum = m_sums.data() + static_cast<std::size_t>(x) * 5;
        const std::uint64_t alpha = sum[3];
        for (int channel = 0; channel < 3; ++channel) {
            // Adding half the divisor rounds to nearest; a wholly transparent block has no weight
            // to divide by and becomes black.
            out[channel] = alpha == 0 ? 0 : static_cast<std::uint8_t>((sum[channel] + alpha / 2) / alpha);
        }
        out[3] = sum[4] == 0 ? 0 : static_cast<std::uint8_t>((alpha + sum[4] / 2) / sum[4]);
        std::fill(sum, sum + 5, 0);
        out += 4;
    }
    m_rows_in_block = 0;
}

DecodedImage RowReducer::take()
{
    DecodedImage image;
    image.width = m_out_width;
    image.height = m_out_height;
    image.rgba = std::move(m_out);
    return image;
}

} // namespace image_detail

ImageDecodeResult decode_image(std::string_view file, const ImageReduction& reduction, const ImageDecodeLimits& limits)
{
    using namespace image_detail;
    const ImageHeader header = read_image_header(file);
    if (header.format != ImageFormat::PNG && header.format != ImageFormat::JPEG && header.format != ImageFormat::BMP) {
        return refused(ImageRefusal::UNSUPPORTED_FORMAT);
    }
    if (!header.size) {
        return refused(ImageRefusal::NO_SIZE);
    }
    const ImageSize size = *header.size;
    // The sides are bounded before they are multiplied, so with the default limits the product
    // cannot overflow.
    if (size.width < 1 || size.height < 1 || size.width > limits.max_side || size.height > limits.max_side ||
        size.width * size.height > limits.max_pixels) {
        return refused(ImageRefusal::TOO_LARGE);
    }
    const Decoding decoding{file, size, reduction, limits};
    try {
        // The last branch means BMP only because other formats were refused above; a new format
        // needs a change in both places.
        ImageDecodeResult result = header.format == ImageFormat::PNG    ? decode_png(decoding)
                                   : header.format == ImageFormat::JPEG ? decode_jpeg(decoding)
                                                                        : decode_bmp(decoding);
        if (result.image) {
            result.image->format = header.format;
            result.image->source = size;
        }
        return result;
    } catch (const std::bad_alloc&) {
        return refused(ImageRefusal::TOO_MUCH_MEMORY);
    }
}

DecodedImage reduce_image(const DecodedImage& image, int factor)
{
    image_detail::RowReducer reducer(image.width, image.height, factor);
    for (int y = 0; y < image.height; ++y) {
        reducer.add_row(image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4);
    }
    DecodedImage reduced = reducer.take();
    // take() leaves these two unset. The source stays that of the original file, not the size of
    // `image`.
    reduced.format = image.format;
    reduced.source = image.source;
    return reduced;
}

} // namespace velmora::support
