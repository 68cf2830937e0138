/*
 * Turns an image someone picked into the bytes or Base64 text stored as an employee's photo, or
 * refuses it with a Spanish domain::ValueError. prepare_photo_data strips the Base64 and hands the
 * file to prepare_photo_file, which decodes through decode_photo; that in turn runs
 * check_photo_file, so the declared sides and format are judged from the header before the picture
 * is decoded. The decoded picture then decides whether the original bytes are kept or a JPEG is
 * encoded. No state is kept between calls.
 */
#include "velmora/application/services/people/employee_photo.h"

#include <algorithm>
#include <string>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

// The 6-bit value of a character in the standard Base64 alphabet, or -1 for one outside it, which
// the decoder uses as its signal to skip.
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
    // Four characters give three bytes; the extra 3 covers an incomplete last group.
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value < 0) {
            continue;
        }
        // Each character adds 6 bits and a byte leaves once 8 are waiting. For "TW", 19 and 22
        // make 1238 with 12 bits; shifting right by 4 gives 77, "M", and 4 bits wait for the next
        // character. Older bits shifted out of the unsigned buffer have already been written.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Fewer than 8 bits left over are dropped, so text without usable characters gives an empty
    // string.
    return bytes;
}

std::string size_text(PhotoSize size)
{
    return std::to_string(size.width) + "×" + std::to_string(size.height);
}

// Chooses the message for a decoder refusal; the format matters only for UNSUPPORTED_FORMAT, where
// the advice differs by file type.
std::string refusal_text(support::ImageRefusal refusal, support::ImageFormat format)
{
    using support::ImageRefusal;
    switch (refusal) {
    case ImageRefusal::TOO_MANY_SCANS:
        return "La fotografía JPEG tiene más de " + std::to_string(kPhotoDecodeLimits.max_jpeg_scans) +
               " pasadas progresivas y mostrarla costaría demasiado trabajo: guárdela de nuevo como JPEG normal o PNG";
    case ImageRefusal::TOO_MUCH_WORK:
        return "La fotografía JPEG tiene demasiadas pasadas progresivas para su tamaño y mostrarla costaría demasiado "
               "trabajo: guárdela de nuevo como JPEG normal o PNG";
    case ImageRefusal::DATA_PAST_LAST_ROW:
        return "La fotografía PNG trae datos comprimidos después de su última fila: guárdela de nuevo con otro "
               "programa";
    case ImageRefusal::TOO_MUCH_MEMORY:
        return "La fotografía necesita demasiada memoria para mostrarse: redúzcala o guárdela como JPEG normal";
    case ImageRefusal::UNSUPPORTED_FORMAT:
        if (format == support::ImageFormat::BMP) {
            return "La fotografía BMP está comprimida de una forma que no se puede mostrar: guárdela como PNG o JPEG";
        }
        if (format == support::ImageFormat::JPEG) {
            return "La fotografía JPEG está comprimida de una forma que no se puede mostrar: guárdela de nuevo como "
                   "JPEG normal o PNG";
        }
        return format == support::ImageFormat::WEBP ? kPhotoWebpMessage : kPhotoFormatMessage;
    case ImageRefusal::NO_SIZE:
        return kPhotoFormatMessage;
    // Every refusal without its own case is reported as a damaged or incomplete file.
    default:
        return "La fotografía está dañada o incompleta y no se puede mostrar";
    }
}

/// The qualities a stored copy is tried at, best first: fine noise passes kStoredPhotoMostBytes at the first.
constexpr int kStoredPhotoQualities[] = {kStoredPhotoQuality, 75, 60, 45};
// A JPEG of a few pixels takes well under a kilobyte: halving the picture ends with one that fits.
static_assert(kStoredPhotoMostBytes >= 16384);

/// A baseline JPEG of the picture within kStoredPhotoMostBytes: at a lower quality where it would pass it, then at
/// half the size, and so on.
std::string stored_jpeg(support::DecodedImage picture)
{
    // Each smaller picture starts again at the best quality: a 512 x 400 one that is still too
    // long at 45 is tried next at 256 x 200 and quality 90.
    for (;;) {
        for (const int quality : kStoredPhotoQualities) {
            std::string encoded = support::encode_jpeg(picture, quality);
            if (encoded.size() <= kStoredPhotoMostBytes) {
                return encoded;
            }
        }
        picture = support::reduce_image(picture, 2);
    }
}

} // namespace

std::optional<PhotoSize> read_photo_size(std::string_view file)
{
    // Reports the declared sides without judging them; check_photo_size applies the limits.
    const auto size = support::read_image_header(file).size;
    if (!size) {
        return std::nullopt;
    }
    return PhotoSize{size->width, size->height};
}

bool is_photo_format(support::ImageFormat format)
{
    switch (format) {
    case support::ImageFormat::PNG:
    case support::ImageFormat::JPEG:
    case support::ImageFormat::BMP:
        return true;
    default:
        return false;
    }
}

support::ImageFormat check_photo_file(std::string_view file)
{
    const support::ImageHeader header = support::read_image_header(file);
    // The sides first, whatever the format: their reason is the more useful one.
    if (header.size) {
        check_photo_size({header.size->width, header.size->height});
    }
    // A photo format whose header yields no sides is refused too, since its decoding cost could
    // not be bounded beforehand.
    if (!is_photo_format(header.format) || !header.size) {
        throw domain::ValueError(header.format == support::ImageFormat::WEBP ? kPhotoWebpMessage : kPhotoFormatMessage);
    }
    return header.format;
}

support::DecodedImage decode_photo(std::string_view file, const support::ImageReduction& reduction)
{
    // Must come before decoding: it throws on oversized or foreign files and supplies the format
    // the refusal text needs.
    const support::ImageFormat format = check_photo_file(file);
    support::ImageDecodeResult decoded = support::decode_image(file, reduction, kPhotoDecodeLimits);
    if (!decoded.image) {
        throw domain::ValueError(refusal_text(decoded.refusal, format));
    }
    return std::move(*decoded.image);
}

std::string prepare_photo_file(std::string_view file)
{
    // The picture comes back already reduced, so the test below reads the source sides to learn
    // whether the file itself was small.
    const support::DecodedImage decoded = decode_photo(file, {0, kStoredPhotoSide});
    const bool small = decoded.source.width <= kStoredPhotoSide && decoded.source.height <= kStoredPhotoSide &&
                       file.size() <= kStoredPhotoMostBytes;
    // A small BMP still goes on to be encoded as JPEG; only PNG and JPEG files keep their bytes.
    if (small && (decoded.format == support::ImageFormat::PNG || decoded.format == support::ImageFormat::JPEG)) {
        return std::string(file);
    }
    return stored_jpeg(decoded);
}

void check_photo_size(PhotoSize size)
{
    const std::int64_t longer = std::max(size.width, size.height);
    const std::int64_t shorter = std::min(size.width, size.height);
    // The side limit is tested before the product, so the multiplication sees sides of at most
    // 12000 and cannot overflow. Both limits matter: 8000 x 6000 passes with 48 million pixels,
    // 12000 x 12000 does not.
    if (shorter < 1 || longer > kMaxPhotoSide || size.width * size.height > kMaxPhotoPixels) {
        throw domain::ValueError("La fotografía mide " + size_text(size) + " píxeles; se admiten de 1 a " +
                                 std::to_string(kMaxPhotoSide) + " píxeles por lado y hasta " +
                                 std::to_string(kMaxPhotoPixels / 1000000) + " megapíxeles");
    }
    // The limit itself is allowed: 1000 x 100 passes and 1001 x 100 is refused.
    if (longer > shorter * kMaxPhotoAspectRatio) {
        throw domain::ValueError("La fotografía mide " + size_text(size) +
                                 " píxeles y es demasiado alargada: el lado mayor puede medir hasta " +
                                 std::to_string(kMaxPhotoAspectRatio) + " veces el menor");
    }
}

std::string prepare_photo_data(std::string_view base64)
{
    return domain::base64_encode(domain::to_bytes(prepare_photo_file(lenient_base64_decode(base64))));
}

} // namespace velmora::application
