/*
 * Turns photo files and Base64 texts into square preview images and prepares chosen files for
 * holding, leaving the decoding itself to shared functions.
 */
#include "velmora/ui/employees/employee_photo_preview.h"

#include "velmora/application/services/people/employee_photo.h"
#include "velmora/ui/common/image_decoding.h"

namespace velmora::ui {

QImage photo_square(const QByteArray& file, int side)
{
    return decode_photo_square(byte_view(file), side);
}

QImage photo_square_from_text(const QString& base64, int side)
{
    const QByteArray text = base64.trimmed().toLatin1();
    if (text.isEmpty()) {
        return {};
    }
    // Strict decoding: a stray character inside the text refuses it instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    return photo_square(*decoded, side);
}

QByteArray prepare_photo_file(const QByteArray& file)
{
    return QByteArray::fromStdString(application::prepare_photo_file(byte_view(file)));
}

} // namespace velmora::ui
