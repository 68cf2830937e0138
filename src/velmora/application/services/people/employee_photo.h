#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/support/image_decoder.h"
#include "velmora/support/image_header.h"

namespace velmora::application {

/// A photo's sides in pixels.
struct PhotoSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PhotoSize&) const = default;
};

/// What a stored photo may measure. A photo is scaled down to a small square wherever it is shown, so these only
/// keep out files whose decoding or scaling would take seconds and gigabytes (a few hundred bytes can declare a
/// picture of 400000 x 1 pixels).
inline constexpr std::int64_t kMaxPhotoSide = 12000;
inline constexpr std::int64_t kMaxPhotoPixels = 50000000;
/// The longer side may measure at most this many times the shorter.
inline constexpr std::int64_t kMaxPhotoAspectRatio = 10;

/// What decoding a photo may cost: besides the sides, a JPEG's scans, the blocks they read and the decoder's working
/// memory.
inline constexpr support::ImageDecodeLimits kPhotoDecodeLimits{
    kMaxPhotoSide, kMaxPhotoPixels, 40, std::int64_t{1} << 24, std::size_t{128} << 20};

/// What is stored of a chosen photo: the file itself when it is a PNG or JPEG this small, else a baseline JPEG of it
/// reduced until its longer side is at most kStoredPhotoSide, at kStoredPhotoQuality, or lower, then smaller, where
/// that would pass kStoredPhotoMostBytes. Every reader of the photo shows it cheaply.
inline constexpr int kStoredPhotoSide = 512;
inline constexpr std::size_t kStoredPhotoMostBytes = 262144;
inline constexpr int kStoredPhotoQuality = 90;

/// The refusal of a photo that is not one of the formats a photo may be.
inline constexpr const char* kPhotoFormatMessage = "La fotografía debe ser una imagen PNG, JPEG o BMP";
/// A WebP photo: the chooser offers the format, but no decoder of this program reads it.
inline constexpr const char* kPhotoWebpMessage =
    "Las fotografías WebP no se pueden mostrar en este equipo: elija una imagen PNG, JPEG o BMP";

/// The sides a PNG, JPEG, GIF, BMP, WebP or PBM/PGM/PPM file declares in its header, read without decoding the
/// picture; none for another format or a header that cannot be read.
std::optional<PhotoSize> read_photo_size(std::string_view file);

/// The formats a photo may be, those our bounded decoder reads: PNG, JPEG and BMP. Anything else (a vector or
/// compressed picture above all, whose size is known only by rendering or inflating it) is refused before it is
/// decoded.
bool is_photo_format(support::ImageFormat format);

/// Throws domain::ValueError with the Spanish reason when a side is 0 or longer than kMaxPhotoSide, the picture has
/// more than kMaxPhotoPixels pixels or it is more elongated than kMaxPhotoAspectRatio.
void check_photo_size(PhotoSize size);

/// Checks an image file from its first bytes only: the sides its header declares must pass `check_photo_size`, and
/// its format must be a photo format whose header declares its sides (else kPhotoWebpMessage for a WebP,
/// kPhotoFormatMessage for the rest). Returns the format.
support::ImageFormat check_photo_file(std::string_view file);

/// Decodes a photo file within kPhotoDecodeLimits after `check_photo_file`, reduced as asked. Throws
/// domain::ValueError with the Spanish reason of a refusal (too many JPEG scans or too much work, an arithmetic-coded
/// JPEG, data past a PNG's last row, too much memory, a damaged or header-only file).
support::DecodedImage decode_photo(std::string_view file, const support::ImageReduction& reduction);

/// The file to store for a chosen photo file (see kStoredPhotoSide), never longer than kStoredPhotoMostBytes; throws
/// as `decode_photo`. Decodes once.
std::string prepare_photo_file(std::string_view file);

/// The same for a photo as it is stored and sent (the Base64 of the image file, read leniently as the views read
/// it): the Base64 text to store.
std::string prepare_photo_data(std::string_view base64);

} // namespace velmora::application
