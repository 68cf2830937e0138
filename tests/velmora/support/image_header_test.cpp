/*
 * Hands read_image_header byte strings built in memory and compares the format and the sides it
 * reports with a table. The rows mix whole headers, headers cut at chosen points and text that
 * merely resembles a magic number. The PNG and JPEG builders take the sides, so a cut row is a
 * prefix of a whole one, and a single loop runs the table under a trace name that tells which row
 * failed.
 */
#include "velmora/support/image_header.h"

#include <string>

#include <gtest/gtest.h>

#include "picture_files.h"

namespace velmora::support {
namespace {

// The byte helpers and the PNG header every picture test builds from.
constexpr auto big = &test::big_endian;
constexpr auto little = &test::little_endian;
constexpr auto png = &test::png_header;

std::string jpeg(std::uint32_t width, std::uint32_t height)
{
    // An SOI marker and an APP0 segment whose length of 16 counts its own two bytes plus 14 of
    // payload, then the start of an SOF0 frame, which stores the height before the width. The
    // explicit lengths keep the zero bytes that a plain literal would end at. APP0 ends after byte
    // 20, so the first 20 bytes stop right before the frame marker.
    return std::string("\xFF\xD8\xFF\xE0", 4) + big(16, 2) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) +
           "\xFF\xC0" + big(17, 2) + "\x08" + big(height, 2) + big(width, 2) + "\x03";
}

const std::string kGzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);

// Each format from its first bytes; the sides only where a raster header declares them.
TEST(ImageHeaderTest, TheFormatComesFromTheMagicNumberAndTheSidesFromTheHeader)
{
    struct Case
    {
        const char* name;
        std::string file;
        ImageFormat format;
        std::optional<ImageSize> size;
    };
    // In BMP a negative height means rows stored from the top, so -4 must read as 4. WebP's VP8X
    // chunk stores each side minus one in three bytes, so 99 and 49 read as 100 and 50.
    const Case cases[] = {
        {"PNG", png(256, 256), ImageFormat::PNG, ImageSize{256, 256}},
        {"PNG claiming a huge picture", png(0x7FFFFFFF, 0x7FFFFFFF), ImageFormat::PNG,
         ImageSize{0x7FFFFFFF, 0x7FFFFFFF}},
        {"PNG cut inside its header", png(256, 256).substr(0, 20), ImageFormat::PNG, std::nullopt},
        {"PNG signature only", png(256, 256).substr(0, 8), ImageFormat::PNG, std::nullopt},
        {"JPEG", jpeg(640, 480), ImageFormat::JPEG, ImageSize{640, 480}},
        {"JPEG cut before its frame", jpeg(640, 480).substr(0, 20), ImageFormat::JPEG, std::nullopt},
        {"JPEG with a segment length pointing past the end",
         std::string("\xFF\xD8\xFF\xE1\xFF\xFF", 6), ImageFormat::JPEG, std::nullopt},
        {"GIF", "GIF89a" + little(32, 2) + little(16, 2), ImageFormat::GIF, ImageSize{32, 16}},
        {"BMP", "BM" + little(0, 12) + little(40, 4) + little(8, 4) + little(static_cast<std::uint32_t>(-4), 4),
         ImageFormat::BMP, ImageSize{8, 4}},
        {"WebP", "RIFF" + little(20, 4) + "WEBPVP8X" + little(10, 4) + little(0, 4) + little(99, 3) + little(49, 3),
         ImageFormat::WEBP, ImageSize{100, 50}},
        {"PPM", "P6\n# camara\n40 30\n255\n", ImageFormat::NETPBM, ImageSize{40, 30}},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\"/>", ImageFormat::SVG,
         std::nullopt},
        {"SVG after an XML declaration, a byte order mark and blanks",
         "\xEF\xBB\xBF \n<?xml version=\"1.0\"?>\n<!-- mapa -->\n<SVG width=\"1\"/>", ImageFormat::SVG, std::nullopt},
        {"SVGZ", kGzip + "\x01\x02\x03", ImageFormat::GZIP, std::nullopt},
        {"gzip magic alone", kGzip.substr(0, 2), ImageFormat::GZIP, std::nullopt},
        {"HTML", "<html>limite de uso</html>", ImageFormat::UNKNOWN, std::nullopt},
        {"text starting like a BMP", "BMW", ImageFormat::UNKNOWN, std::nullopt},
        {"text starting like a PPM", "P5ndiente", ImageFormat::UNKNOWN, std::nullopt},
        {"a PNG signature cut short", "\x89PN", ImageFormat::UNKNOWN, std::nullopt},
        {"one byte", "\xFF", ImageFormat::UNKNOWN, std::nullopt},
        {"empty", "", ImageFormat::UNKNOWN, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageHeader header = read_image_header(c.file);
        EXPECT_EQ(header.format, c.format);
        EXPECT_EQ(header.size, c.size);
    }
}

} // namespace
} // namespace velmora::support
