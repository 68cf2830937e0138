#include "velmora/support/image_decoder.h"

#include <string>

#include <gtest/gtest.h>

#include "picture_builders.h"
#include "picture_files.h"

namespace velmora::support {
namespace {

using test::Rgb;

constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kBlue{30, 40, 210};

std::string png(int width, int height, std::size_t past_rows = 0, bool interlaced = false)
{
    return test::png_picture({width, height, kRed, kBlue, interlaced, past_rows});
}

std::string jpeg(int width, int height, bool progressive = false)
{
    return test::jpeg_picture({width, height, kRed, kBlue, progressive});
}

/// The pixel at (x, y) of a decoded picture, near the colour expected (JPEG is lossy).
void expect_colour(const DecodedImage& image, int x, int y, Rgb colour)
{
    const std::uint8_t* pixel = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    EXPECT_NEAR(pixel[0], colour.red, 12) << "at " << x << "," << y;
    EXPECT_NEAR(pixel[1], colour.green, 12) << "at " << x << "," << y;
    EXPECT_NEAR(pixel[2], colour.blue, 12) << "at " << x << "," << y;
    EXPECT_EQ(pixel[3], 255);
}

Rgb grey(Rgb colour)
{
    return {colour.green, colour.green, colour.green};
}

// Each file is refused by the bound it would pass, or decoded whole: the work is bounded by the decoder refusing
// (a scan past the limit, data inflated past the rows), never by a stopwatch.
TEST(ImageDecoderTest, CraftedFilesAreRefusedByTheBoundTheyWouldPassAndSoundOnesDecode)
{
    const std::string progressive = jpeg(64, 48, true);
    ASSERT_EQ(test::scan_count(progressive), 10) << "the usual progressive file";
    const std::string baseline = jpeg(64, 48);
    struct Case
    {
        const char* name;
        std::string file;
        ImageRefusal refusal;
        /// The colours of the left and the right half when decoded.
        Rgb left = kRed;
        Rgb right = kBlue;
        std::int64_t max_pixels = ImageDecodeLimits{}.max_pixels;
    };
    const Case cases[] = {
        {"a baseline JPEG", baseline, ImageRefusal::NONE},
        {"a progressive JPEG", progressive, ImageRefusal::NONE},
        {"a progressive JPEG of exactly the scan limit", test::with_scans(progressive, 40), ImageRefusal::NONE},
        {"a progressive JPEG one scan past it", test::with_scans(progressive, 41), ImageRefusal::TOO_MANY_SCANS},
        {"a progressive JPEG with thousands of repeated scans",
         test::with_scans(progressive, 5000),
         ImageRefusal::TOO_MANY_SCANS},
        {"a grey progressive JPEG",
         test::jpeg_picture({64, 48, kRed, kBlue, true, true}),
         ImageRefusal::NONE,
         grey(kRed),
         grey(kBlue)},
        {"a header-only JPEG", baseline.substr(0, baseline.find("\xFF\xDA")), ImageRefusal::DAMAGED},
        {"a JPEG past the pixel limit", baseline, ImageRefusal::TOO_LARGE, kRed, kBlue, 64 * 48 - 1},
        {"a PNG", png(100, 100), ImageRefusal::NONE},
        {"an interlaced PNG", png(100, 100, 0, true), ImageRefusal::NONE},
        {"a PNG with one byte past its rows", png(100, 100, 1), ImageRefusal::DATA_PAST_LAST_ROW},
        {"a PNG with a megabyte of zeros past its rows", png(100, 100, 1 << 20), ImageRefusal::DATA_PAST_LAST_ROW},
        {"a PNG one byte short of its rows",
         test::png_picture({100, 100, kRed, kBlue, false, 0, true}),
         ImageRefusal::DAMAGED},
        {"a PNG header before a JPEG", test::png_header(64, 48) + baseline, ImageRefusal::DAMAGED},
        {"a PNG cut inside its data", png(100, 100).substr(0, 60), ImageRefusal::DAMAGED},
        {"a PNG claiming a huge picture", test::png_header(100000, 100000), ImageRefusal::TOO_LARGE},
        {"a PNG cut inside its header", png(10, 10).substr(0, 20), ImageRefusal::NO_SIZE},
        {"a BMP", test::bmp_picture(64, 48, kRed), ImageRefusal::NONE, kRed, kRed},
        {"a palette BMP", test::bmp_picture(64, 48, kBlue, 8), ImageRefusal::NONE, kBlue, kBlue},
        {"a BMP cut short", test::bmp_picture(64, 48, kRed).substr(0, 400), ImageRefusal::DAMAGED},
        {"a WebP",
         "RIFF" + test::little_endian(13, 4) + "WEBPVP8L" + test::little_endian(5, 4) + "\x2F" +
             test::little_endian(63 | 47 << 14, 4),
         ImageRefusal::UNSUPPORTED_FORMAT},
        {"a GIF", test::gif_header(64, 48), ImageRefusal::UNSUPPORTED_FORMAT},
        {"an SVG", test::svg_picture(64), ImageRefusal::UNSUPPORTED_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDecodeLimits limits;
        limits.max_pixels = c.max_pixels;
        const ImageDecodeResult result = decode_image(c.file, {}, limits);
        EXPECT_EQ(result.refusal, c.refusal);
        ASSERT_EQ(result.image.has_value(), c.refusal == ImageRefusal::NONE);
        if (result.image) {
            EXPECT_EQ(result.image->source, (ImageSize{result.image->width, result.image->height}));
            expect_colour(*result.image, 2, 2, c.left);
            expect_colour(*result.image, result.image->width - 3, result.image->height - 3, c.right);
        }
    }
}

// A JPEG's work is the blocks its scans read, which a few kilobytes can make huge: the scans are refused, before any
// of their data is read, once the blocks they read would pass the bound. Arithmetic coding, many times the work a
// block, is refused from the header: no camera writes it. Refused by the outcome, never by a stopwatch.
TEST(ImageDecoderTest, AJpegsScansAreBoundedByTheBlocksTheyReadAndArithmeticCodingIsRefused)
{
    constexpr Rgb kGrey{128, 128, 128};
    const std::int64_t bound = ImageDecodeLimits{}.max_jpeg_block_scans;
    struct Case
    {
        const char* name;
        std::string file;
        ImageRefusal refusal;
        std::int64_t max_block_scans;
        /// The top left corner when decoded.
        Rgb corner = kGrey;
    };
    const Case cases[] = {
        {"a blank progressive JPEG of 64 blocks and ten scans at a bound of 640",
         test::blank_progressive_jpeg(64, 64, 10),
         ImageRefusal::NONE,
         640},
        {"the same at a bound of 639", test::blank_progressive_jpeg(64, 64, 10), ImageRefusal::TOO_MUCH_WORK, 639},
        // A hundred kilobytes, 7071 x 7071 declared, 40 scans: 31 million blocks read, within every other bound.
        {"a blank progressive JPEG of 50 megapixels and 40 scans",
         test::blank_progressive_jpeg(7071, 7071, 40),
         ImageRefusal::TOO_MUCH_WORK,
         bound},
        {"an arithmetic-coded progressive JPEG of 40 scans",
         test::with_scans(test::jpeg_picture({64, 48, kRed, kBlue, true, true, true}), 40),
         ImageRefusal::UNSUPPORTED_FORMAT,
         bound},
        {"an arithmetic-coded baseline JPEG",
         test::jpeg_picture({64, 48, kRed, kBlue, false, false, true}),
         ImageRefusal::UNSUPPORTED_FORMAT,
         bound},
        {"a usual progressive photo", jpeg(2000, 1500, true), ImageRefusal::NONE, bound, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDecodeLimits limits;
        limits.max_jpeg_block_scans = c.max_block_scans;
        // As a photo is shown: decoded small.
        const ImageDecodeResult result = decode_image(c.file, {0, 512}, limits);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(result.image.has_value(), c.refusal == ImageRefusal::NONE);
        if (result.image) {
            expect_colour(*result.image, 1, 1, c.corner);
        }
    }
}

// A photo is decoded no larger than it is shown: the JPEG scaled by its DCT, every format averaged by blocks.
TEST(ImageDecoderTest, APictureIsReducedByAWholeFactorWhileItIsDecoded)
{
    struct Case
    {
        const char* name;
        std::string file;
        ImageReduction reduction;
        int width;
        int height;
    };
    const Case cases[] = {
        {"a large JPEG to a short side of 72", jpeg(1600, 1200), {72, 0}, 100, 75},
        {"a large JPEG to a long side of 512", jpeg(1600, 1200), {0, 512}, 400, 300},
        {"a PNG to a long side of 100", png(1000, 500), {0, 100}, 100, 50},
        {"an interlaced PNG to a short side of 30", png(250, 100, 0, true), {30, 0}, 84, 34},
        {"a picture already small enough", png(300, 100), {66, 0}, 300, 100},
        {"a BMP to a long side of 50", test::bmp_picture(200, 100, kBlue), {0, 50}, 50, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageDecodeResult result = decode_image(c.file, c.reduction);
        ASSERT_TRUE(result.image.has_value());
        EXPECT_EQ(result.image->width, c.width);
        EXPECT_EQ(result.image->height, c.height);
        if (!c.file.starts_with("BM")) {
            expect_colour(*result.image, 1, 1, kRed);
            expect_colour(*result.image, result.image->width - 2, result.image->height - 2, kBlue);
        }
    }
}

// Working memory is bounded too: a progressive JPEG keeps every coefficient of the picture until its last scan,
// an interlaced PNG the whole picture until its last pass.
TEST(ImageDecoderTest, ADecodingThatWouldPassTheMemoryBoundIsRefused)
{
    ImageDecodeLimits limits;
    limits.max_memory_bytes = 512 * 1024;
    EXPECT_EQ(decode_image(jpeg(800, 800, true), {}, limits).refusal, ImageRefusal::TOO_MUCH_MEMORY);
    EXPECT_EQ(decode_image(png(400, 400, 0, true), {}, limits).refusal, ImageRefusal::TOO_MUCH_MEMORY);
    // The same pictures fit once decoded smaller, or read a row at a time.
    EXPECT_EQ(decode_image(jpeg(800, 800), {72, 0}, limits).refusal, ImageRefusal::NONE);
    EXPECT_EQ(decode_image(png(400, 400), {72, 0}, limits).refusal, ImageRefusal::NONE);
}

TEST(ImageDecoderTest, AReEncodedPictureIsABaselineJpegOfTheSameColours)
{
    const ImageDecodeResult decoded = decode_image(png(120, 80));
    ASSERT_TRUE(decoded.image.has_value());
    const std::string encoded = encode_jpeg(*decoded.image, 90);
    EXPECT_EQ(test::scan_count(encoded), 1);
    const ImageDecodeResult again = decode_image(encoded);
    ASSERT_TRUE(again.image.has_value());
    EXPECT_EQ(again.image->width, 120);
    EXPECT_EQ(again.image->height, 80);
    expect_colour(*again.image, 4, 4, kRed);
    expect_colour(*again.image, 115, 75, kBlue);
}

} // namespace
} // namespace velmora::support
