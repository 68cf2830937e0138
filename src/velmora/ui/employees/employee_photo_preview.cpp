#include "velmora/ui/employees/employee_photo_preview.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <QBuffer>
#include <QImageReader>

#include "velmora/application/services/people/employee_photo.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

/// The sides the header declares; none when the reader cannot tell them without decoding.
std::optional<QSize> declared_size(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid()) {
        return std::nullopt;
    }
    return size;
}

} // namespace

QImage photo_square(const QByteArray& file, int side)
{
    QBuffer buffer;
    buffer.setData(file);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    const std::optional<QSize> size = declared_size(reader);
    if (!size) {
        return {};
    }
    try {
        application::check_photo_size({size->width(), size->height()});
    } catch (const domain::ValueError&) {
        return {};
    }
    // The square first: scaling a long strip to cover the square would make it thousands of times larger.
    const int edge = std::min(size->width(), size->height());
    reader.setClipRect(QRect((size->width() - edge) / 2, (size->height() - edge) / 2, edge, edge));
    reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    if (image.size() != QSize(side, side)) {
        image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage photo_square_from_text(const QString& base64, int side)
{
    const QByteArray text = base64.trimmed().toLatin1();
    if (text.isEmpty()) {
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return {};
    }
    return photo_square(*decoded, side);
}

void check_photo_file(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return;
    }
    QImageReader reader(&buffer);
    if (const std::optional<QSize> size = declared_size(reader)) {
        application::check_photo_size({size->width(), size->height()});
    }
    // The check the photo meets when it is stored, so a photo accepted here is not refused there.
    if (const auto size = application::read_photo_size(std::string_view(file.constData(), file.size()))) {
        application::check_photo_size(*size);
    }
}

} // namespace velmora::ui
