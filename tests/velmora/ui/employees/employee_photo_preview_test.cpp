#include "velmora/ui/employees/employee_photo_preview.h"

#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "picture_builders.h"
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

QByteArray bytes_of(const std::string& file)
{
    return QByteArray::fromStdString(file);
}

std::string refusal_of(const QByteArray& file)
{
    try {
        (void)prepare_photo_file(file);
    } catch (const domain::ValueError& error) {
        return error.what();
    }
    return {};
}

// What a photo's choice accepts is what can be shown cheaply, judged by decoding it once within bounds: a vector or
// compressed picture never reaches a decoder, a file that would keep the decoder busy (thousands of JPEG scans,
// gigabytes inflated past a PNG's rows) is refused by the bound it passes, and a file no decoder here can show (a
// PNG header before another format, a header-only JPEG, a WebP) is refused with its reason.
TEST(EmployeePhotoPreviewTest, OnlyAPhotoThatDecodesWithinItsBoundsIsAcceptedOrShown)
{
    const std::string wrong_format = application::kPhotoFormatMessage;
    const std::string damaged = "La fotografía está dañada o incompleta y no se puede mostrar";
    const std::string baseline = test::jpeg_picture({64, 48});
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
        {"SVG", bytes_of(test::svg_picture(64)), wrong_format},
        {"SVGZ", bytes_of(test::gzip_stored(test::svg_picture(64))), wrong_format},
        {"GIF", bytes_of(test::gif_header(64, 64)), wrong_format},
        {"WebP",
         bytes_of("RIFF" + test::little_endian(13, 4) + "WEBPVP8L" + test::little_endian(5, 4) + "\x2F" +
                  test::little_endian(63 | 47 << 14, 4)),
         application::kPhotoWebpMessage},
        {"a PNG header claiming a huge picture",
         bytes_of(test::png_header(100000, 100000)),
         "La fotografía mide 100000×100000 píxeles; se admiten de 1 a 12000 píxeles por lado y hasta 50 megapíxeles"},
        {"a progressive JPEG with thousands of repeated scans",
         bytes_of(test::with_scans(test::jpeg_picture({400, 300, {}, {}, true}), 20000)),
         "La fotografía JPEG tiene más de 40 pasadas progresivas y mostrarla costaría demasiado trabajo: guárdela de "
         "nuevo como JPEG normal o PNG"},
        {"a PNG whose data goes on past its rows",
         bytes_of(test::png_picture({100, 100, {}, {}, false, 8 << 20})),
         "La fotografía PNG trae datos comprimidos después de su última fila: guárdela de nuevo con otro programa"},
        {"a PNG header before a JPEG", bytes_of(test::png_header(64, 48) + baseline), damaged},
        {"a header-only JPEG", bytes_of(baseline.substr(0, baseline.find("\xFF\xDA"))), damaged},
        {"a PNG cut inside its header", encoded(64, 48, "PNG").left(20), wrong_format},
        {"empty", QByteArray(), wrong_format},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of(c.file), c.refusal);
        const QImage square = photo_square(c.file, 72);
        EXPECT_EQ(square.size(), c.refusal.empty() ? QSize(72, 72) : QSize(0, 0)) << "shown only when accepted";
        EXPECT_EQ(photo_square_from_text(QString::fromLatin1(c.file.toBase64()), 72).isNull(), !c.refusal.empty());
    }
}

} // namespace
} // namespace velmora::ui
