#include "velmora/ui/employees/employee_photo_preview.h"

#include <string>

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "picture_files.h"
#include "velmora/application/services/people/employee_photo.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

QByteArray encoded(int width, int height, const char* format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

std::string refusal_of(const QByteArray& file)
{
    try {
        check_photo_file(file);
    } catch (const domain::ValueError& error) {
        return error.what();
    }
    return {};
}

// A photo is judged by its first bytes before any decoder sees it: a vector or compressed picture (whose size only
// rendering or inflating tells) never reaches Qt, whatever size it would claim, and neither does a format the
// chooser does not offer.
TEST(EmployeePhotoPreviewTest, OnlyAPhotoFormatWithinItsBoundsIsDecoded)
{
    const std::string wrong_format = application::kPhotoFormatMessage;
    struct Case
    {
        const char* name;
        QByteArray file;
        std::string refusal;
    };
    const Case cases[] = {
        {"PNG", encoded(64, 48, "PNG"), ""},
        {"JPEG", encoded(64, 48, "JPEG"), ""},
        {"BMP", encoded(64, 48, "BMP"), ""},
        {"SVG", QByteArray::fromStdString(test::svg_picture(64)), wrong_format},
        {"SVGZ", QByteArray::fromStdString(test::gzip_stored(test::svg_picture(64))), wrong_format},
        {"GIF", QByteArray::fromStdString(test::gif_header(64, 64)), wrong_format},
        {"a PNG header claiming a huge picture",
         QByteArray::fromStdString(test::png_header(100000, 100000)),
         "La fotografía mide 100000×100000 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles"},
        {"a PNG cut inside its header", encoded(64, 48, "PNG").left(20), wrong_format},
        {"empty", QByteArray(), wrong_format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of(c.file), c.refusal);
        const QImage square = photo_square(c.file, 72);
        EXPECT_EQ(square.size(), c.refusal.empty() ? QSize(72, 72) : QSize(0, 0)) << "decoded only when accepted";
        EXPECT_EQ(photo_square_from_text(QString::fromLatin1(c.file.toBase64()), 72).isNull(), !c.refusal.empty());
    }
}

} // namespace
} // namespace velmora::ui
