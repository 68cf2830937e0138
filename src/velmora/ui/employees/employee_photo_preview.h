#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace velmora::ui {

/// A photo file's picture as a `side` x `side` square: the image's central square, scaled smoothly. Format and
/// sides are read from the header by our own reader before anything is decoded; a null image when the format is not
/// a photo format (`application::is_photo_format`), the header gives no sides, the sides are refused
/// (`application::check_photo_size`) or the decoder of that format cannot read it. Touches no widget, so it runs in
/// jobs.
QImage photo_square(const QByteArray& file, int side);

/// The same for a photo text (the Base64 of the file); a null image for a text that is not Base64.
QImage photo_square_from_text(const QString& base64, int side);

/// Throws domain::ValueError with the Spanish reason when `application::check_photo_file` refuses the file: not a
/// photo format, no sides in its header, or sides out of bounds. Reads only the header.
void check_photo_file(const QByteArray& file);

} // namespace velmora::ui
