#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::support {

/// What the first bytes of a file say it is. Compressed and vector pictures are told apart only to be refused: their
/// size cannot be known without inflating or rendering them.
enum class ImageFormat
{
    UNKNOWN,
    PNG,
    JPEG,
    GIF,
    BMP,
    WEBP,
    /// PBM, PGM and PPM.
    NETPBM,
    /// XML text with an svg element near its start.
    SVG,
    /// A gzip stream (an SVGZ file, or anything else compressed).
    GZIP,
};

/// A picture's sides in pixels.
struct ImageSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const ImageSize&) const = default;
};

struct ImageHeader
{
    ImageFormat format = ImageFormat::UNKNOWN;
    /// The sides a raster format's header declares; none for the other formats or a header cut short.
    std::optional<ImageSize> size;
};

/// The format from the file's magic number and, for a raster format, the sides its header declares. Reads only the
/// header (a JPEG's segments up to its frame header), never decodes a pixel and never inflates anything, so it is
/// safe on any bytes from outside.
ImageHeader read_image_header(std::string_view file);

} // namespace velmora::support
