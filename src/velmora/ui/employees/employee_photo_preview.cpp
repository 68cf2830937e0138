#include "velmora/ui/employees/employee_photo_preview.h"

#include <algorithm>
#include <string_view>

#include <QBuffer>
#include <QImageReader>

#include "velmora/application/services/people/employee_photo.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/common/image_decoding.h"

namespace velmora::ui {

QImage photo_square(const QByteArray& file, int side)
{
    const std::string_view bytes(file.constData(), static_cast<std::size_t>(file.size()));
    // Format and sides from the header alone: a file Qt would have to inflate or render to measure is never
    // handed to it.
    const support::ImageHeader header = support::read_image_header(bytes);
    if (!application::is_photo_format(header.format) || !header.size) {
        return {};
    }
    try {
        application::check_photo_size({header.size->width, header.size->height});
    } catch (const domain::ValueError&) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(file);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    bind_reader_to_format(reader, header.format);
    const int width = static_cast<int>(header.size->width);
    const int height = static_cast<int>(header.size->height);
    // The square first: scaling a long strip to cover the square would make it thousands of times larger.
    const int edge = std::min(width, height);
    reader.setClipRect(QRect((width - edge) / 2, (height - edge) / 2, edge, edge));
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
    // The check the photo meets when it is stored, so a photo accepted here is not refused there.
    (void)application::check_photo_file(std::string_view(file.constData(), static_cast<std::size_t>(file.size())));
}

} // namespace velmora::ui
