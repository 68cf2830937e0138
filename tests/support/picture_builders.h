#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whole picture files for the decoding tests, built in the test: PNGs by hand over zlib (so their image data can
// carry what no encoder writes), JPEGs over libjpeg, BMPs byte by byte.
namespace velmora::test {

struct Rgb
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct PngShape
{
    int width = 0;
    int height = 0;
    /// The left half in `left`, the right half in `right`.
    Rgb left{};
    Rgb right{};
    bool interlaced = false;
    /// Zero bytes deflated into the image data after the last row: data past the rows, as a bomb carries it.
    std::size_t bytes_past_rows = 0;
    /// The image data deflated short of its last row.
    bool cut_short = false;
};

/// An 8-bit RGB PNG of the shape, its image data split into IDAT chunks of at most 64 KiB.
std::string png_picture(const PngShape& shape);

struct JpegShape
{
    int width = 0;
    int height = 0;
    Rgb left{};
    Rgb right{};
    bool progressive = false;
    bool grey = false;
    /// Arithmetic coding instead of Huffman coding.
    bool arithmetic = false;
};

/// A JPEG of the shape (a baseline one, or the usual progressive one of ten scans, six when grey).
std::string jpeg_picture(const JpegShape& shape);

/// A mid-grey progressive JPEG of `scans` scans (the DC scan, then the same AC scan again and again), written by hand:
/// every coefficient is zero, so the DC scan takes a bit a block and each AC scan a few bytes of runs of empty blocks.
/// A file of a hundred kilobytes declares 50 megapixels this way, and a pass over all of them for each scan.
std::string blank_progressive_jpeg(int width, int height, int scans);

/// The last scan of a JPEG repeated until the file holds `scans` scans, as the crafted files that keep a decoder
/// busy repeat theirs.
std::string with_scans(const std::string& jpeg, int scans);

/// A 24-bit uncompressed BMP of one colour; `bits` 8 makes it a one-entry palette picture instead.
std::string bmp_picture(int width, int height, Rgb colour, int bits = 24);

/// A 24-bit uncompressed BMP of colour noise at the JPEG encoder's worst: each 2 x 2 cell one of the seven lit
/// corners of the colour cube, each of its pixels that colour or black at random, so neither the brightness nor the
/// halved colour has anything smooth to spare. Always the same picture.
std::string noise_bmp(int width, int height);

/// The number of scans (SOS markers) a JPEG holds.
int scan_count(const std::string& jpeg);

} // namespace velmora::test
