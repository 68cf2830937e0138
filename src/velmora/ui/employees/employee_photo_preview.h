#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace velmora::ui {

/// A photo file's picture as a `side` x `side` square: the image's central square, scaled smoothly. The sides are
/// read from the header before anything is decoded; a null image when the bytes are not an image Qt reads, their
/// header gives no sides, or the sides are refused (`application::check_photo_size`). Touches no widget, so it runs
/// in jobs.
QImage photo_square(const QByteArray& file, int side);

/// The same for a photo text (the Base64 of the file); a null image for a text that is not Base64.
QImage photo_square_from_text(const QString& base64, int side);

/// Throws domain::ValueError with the Spanish reason when the file's header declares sides that
/// `application::check_photo_size` refuses; a file whose sides cannot be read passes.
void check_photo_file(const QByteArray& file);

} // namespace velmora::ui
