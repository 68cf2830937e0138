#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace velmora::ui {

/// A photo file's picture as a `side` x `side` square: the image's central square, scaled smoothly, decoded within
/// the photo bounds by `decode_photo_square` (`ui/common/image_decoding.h`); a null image when the photo is refused
/// or cannot be decoded. Touches no widget, so it runs in jobs.
QImage photo_square(const QByteArray& file, int side);

/// The same for a photo text (the Base64 of the file); a null image for a text that is not Base64.
QImage photo_square_from_text(const QString& base64, int side);

/// The file to hold for a chosen photo file, as the service stores it (`application::prepare_photo_file`: a small
/// PNG or JPEG as it is, anything else re-encoded small). Decodes it once, within the photo bounds; throws
/// domain::ValueError with the Spanish reason of a refusal.
QByteArray prepare_photo_file(const QByteArray& file);

} // namespace velmora::ui
