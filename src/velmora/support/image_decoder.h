#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/support/image_header.h"

namespace velmora::support {

/// What one decoding may cost. The sides are checked from the header before anything is decoded; the rest while
/// decoding, which stops with a refusal as soon as it would pass a bound.
struct ImageDecodeLimits
{
    std::int64_t max_side = 12000;
    std::int64_t max_pixels = 50000000;
    /// A baseline JPEG has one scan, a usual progressive one about ten; each scan is another pass over the picture.
    int max_jpeg_scans = 40;
    /// The blocks of 8 x 8 coefficients a JPEG's scans read, summed over its scans: the decoding's work, which a few
    /// kilobytes can make huge (a picture of 50 megapixels declared, each scan a pass over all of it). A usual
    /// progressive photo as large as the memory bound lets through reads under 8 million.
    std::int64_t max_jpeg_block_scans = std::int64_t{1} << 24;
    /// The decoder's working memory: a progressive JPEG's coefficients, an interlaced PNG's whole picture, the result.
    std::size_t max_memory_bytes = std::size_t{128} << 20;
};

/// How far a picture is reduced while it is decoded, always by a whole factor (each result pixel the mean of a
/// block of source pixels; a JPEG's DCT scaling does most of it), so a large photo never exists at full size.
struct ImageReduction
{
    /// Reduce as far as the shorter side stays at least this long (0: no reduction for it).
    int shorter_at_least = 0;
    /// Reduce until the longer side is at most this long (0: none). Wins over `shorter_at_least`.
    int longer_at_most = 0;
};

/// Why a picture was not decoded.
enum class ImageRefusal
{
    NONE,
    /// Not a PNG, JPEG or BMP (a WebP, a GIF, a vector or compressed picture), a BMP variant not read here, or an
    /// arithmetic-coded JPEG (no camera writes one, and each of its blocks costs many times a usual one's work).
    UNSUPPORTED_FORMAT,
    /// A header that declares no sides.
    NO_SIZE,
    /// Sides or pixel count past the limits.
    TOO_LARGE,
    /// A JPEG with more scans than `max_jpeg_scans`.
    TOO_MANY_SCANS,
    /// A JPEG whose scans would read more blocks than `max_jpeg_block_scans`.
    TOO_MUCH_WORK,
    /// A PNG whose compressed data goes on past its last row.
    DATA_PAST_LAST_ROW,
    /// The decoding would need more than `max_memory_bytes`.
    TOO_MUCH_MEMORY,
    /// The decoder of the format cannot read the file: damaged, cut short, or only a header.
    DAMAGED,
};

/// A decoded picture: rows top to bottom, four bytes a pixel (red, green, blue, alpha; alpha not premultiplied).
struct DecodedImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    /// The format and the sides of the file it came from, before the reduction.
    ImageFormat format = ImageFormat::UNKNOWN;
    ImageSize source;
};

struct ImageDecodeResult
{
    std::optional<DecodedImage> image;
    ImageRefusal refusal = ImageRefusal::NONE;
};

/// Decodes a PNG, JPEG or BMP file within `limits`, reduced as `reduction` says. Reads the header first
/// (`read_image_header`), then decodes with the decoder of that format only: a JPEG's scans and the blocks they read
/// are counted before each scan is read, a PNG's compressed rows are inflated no further than the bytes its rows take,
/// and no allocation passes the memory bound. Never throws on the file's account; an allocation failure is a refusal
/// too.
ImageDecodeResult
decode_image(std::string_view file, const ImageReduction& reduction = {}, const ImageDecodeLimits& limits = {});

/// The picture reduced by a whole factor, each pixel the mean of a block of `factor` x `factor`, as `decode_image`
/// reduces. Throws std::bad_alloc when the result cannot be held.
DecodedImage reduce_image(const DecodedImage& image, int factor);

/// A baseline JPEG of the picture at the given quality (1..100); transparent pixels are laid over white.
std::string encode_jpeg(const DecodedImage& image, int quality);

} // namespace velmora::support
