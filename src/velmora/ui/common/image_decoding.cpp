#include "velmora/ui/common/image_decoding.h"

#include <QByteArray>
#include <QImageReader>

namespace velmora::ui {

void bind_reader_to_format(QImageReader& reader, support::ImageFormat format)
{
    QByteArray name;
    switch (format) {
    case support::ImageFormat::PNG:
        name = "png";
        break;
    case support::ImageFormat::JPEG:
        name = "jpeg";
        break;
    case support::ImageFormat::GIF:
        name = "gif";
        break;
    case support::ImageFormat::BMP:
        name = "bmp";
        break;
    case support::ImageFormat::WEBP:
        name = "webp";
        break;
    default:
        // A name no plugin answers to: the reader fails instead of looking for a decoder itself.
        name = "velmora-refused";
        break;
    }
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setFormat(name);
}

} // namespace velmora::ui
