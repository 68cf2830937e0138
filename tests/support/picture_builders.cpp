#include "picture_builders.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "picture_files.h"

namespace velmora::test {
namespace {

std::string chunk(const std::string& type, const std::string& data)
{
    std::string out = big_endian(data.size(), 4) + type + data;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(out.size() - 4));
    return out + big_endian(crc, 4);
}

/// The raw rows (a filter byte of none, then RGB) of one pass of width x height.
void append_rows(std::string& raw, const PngShape& shape, int x0, int dx, int y0, int dy)
{
    for (int y = y0; y < shape.height; y += dy) {
        raw.push_back('\0');
        for (int x = x0; x < shape.width; x += dx) {
            const Rgb colour = x < shape.width / 2 ? shape.left : shape.right;
            raw.push_back(static_cast<char>(colour.red));
            raw.push_back(static_cast<char>(colour.green));
            raw.push_back(static_cast<char>(colour.blue));
        }
    }
}

std::string deflated(const std::string& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()),
                  &size,
                  reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()),
                  6) != Z_OK) {
        throw std::runtime_error("deflate failed");
    }
    out.resize(size);
    return out;
}

} // namespace

std::string png_picture(const PngShape& shape)
{
    std::string raw;
    if (shape.interlaced) {
        constexpr std::array<int, 7> x0{0, 4, 0, 2, 0, 1, 0};
        constexpr std::array<int, 7> dx{8, 8, 4, 4, 2, 2, 1};
        constexpr std::array<int, 7> y0{0, 0, 4, 0, 2, 0, 1};
        constexpr std::array<int, 7> dy{8, 8, 8, 4, 4, 2, 2};
        for (std::size_t pass = 0; pass < 7; ++pass) {
            if (shape.width > x0[pass]) {
                append_rows(raw, shape, x0[pass], dx[pass], y0[pass], dy[pass]);
            }
        }
    } else {
        append_rows(raw, shape, 0, 1, 0, 1);
    }
    if (shape.cut_short) {
        raw.resize(raw.size() - 1);
    }
    raw.append(shape.bytes_past_rows, '\0');
    const std::string data = deflated(raw);
    std::string file("\x89PNG\r\n\x1a\n", 8);
    file += chunk("IHDR",
                  big_endian(static_cast<std::uint32_t>(shape.width), 4) +
                      big_endian(static_cast<std::uint32_t>(shape.height), 4) + std::string("\x08\x02\x00\x00", 4) +
                      std::string(1, shape.interlaced ? '\x01' : '\x00'));
    for (std::size_t at = 0; at < data.size(); at += 65536) {
        file += chunk("IDAT", data.substr(at, 65536));
    }
    return file + chunk("IEND", "");
}

std::string jpeg_picture(const JpegShape& shape)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(shape.width);
    cinfo.image_height = static_cast<JDIMENSION>(shape.height);
    cinfo.input_components = shape.grey ? 1 : 3;
    cinfo.in_color_space = shape.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (shape.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(shape.width) * 3);
    for (int y = 0; y < shape.height; ++y) {
        unsigned char* out = row.data();
        for (int x = 0; x < shape.width; ++x) {
            const Rgb colour = x < shape.width / 2 ? shape.left : shape.right;
            if (shape.grey) {
                *out++ = colour.green;
            } else {
                *out++ = colour.red;
                *out++ = colour.green;
                *out++ = colour.blue;
            }
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&cinfo, &rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return file;
}

namespace {

/// Where each scan (its SOS marker) starts; the entropy-coded data after it is skipped up to the next marker.
std::vector<std::size_t> scan_starts(const std::string& jpeg)
{
    std::vector<std::size_t> starts;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xD9) {
            break;
        }
        const std::size_t length =
            static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
        if (marker != 0xDA) {
            at += 2 + length;
            continue;
        }
        starts.push_back(at);
        at += 2 + length;
        while (at + 1 < jpeg.size()) {
            const auto next = static_cast<unsigned char>(jpeg[at + 1]);
            if (static_cast<unsigned char>(jpeg[at]) == 0xFF && next != 0 && (next < 0xD0 || next > 0xD7)) {
                break;
            }
            ++at;
        }
    }
    starts.push_back(at);
    return starts;
}

} // namespace

std::string with_scans(const std::string& jpeg, int scans)
{
    const std::vector<std::size_t> starts = scan_starts(jpeg);
    const auto present = static_cast<int>(starts.size()) - 1;
    const std::size_t last = starts[starts.size() - 2];
    const std::size_t end = starts.back();
    std::string out = jpeg.substr(0, end);
    for (int i = present; i < scans; ++i) {
        out += jpeg.substr(last, end - last);
    }
    return out + jpeg.substr(end);
}

int scan_count(const std::string& jpeg)
{
    return static_cast<int>(scan_starts(jpeg).size()) - 1;
}

std::string bmp_picture(int width, int height, Rgb colour, int bits)
{
    const int pixel_bytes = bits / 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_bytes) + 3) / 4 * 4;
    const std::string palette = bits == 8 ? std::string{static_cast<char>(colour.blue),
                                                        static_cast<char>(colour.green),
                                                        static_cast<char>(colour.red),
                                                        '\0'}
                                          : std::string();
    const std::size_t pixels_at = 54 + palette.size();
    std::string file = "BM" + little_endian(pixels_at + stride * static_cast<std::size_t>(height), 4) +
                       little_endian(0, 4) + little_endian(pixels_at, 4) + little_endian(40, 4) +
                       little_endian(static_cast<std::uint32_t>(width), 4) +
                       little_endian(static_cast<std::uint32_t>(height), 4) + little_endian(1, 2) +
                       little_endian(static_cast<std::uint32_t>(bits), 2) + little_endian(0, 4) +
                       little_endian(stride * static_cast<std::size_t>(height), 4) + little_endian(2835, 4) +
                       little_endian(2835, 4) + little_endian(bits == 8 ? 1 : 0, 4) + little_endian(0, 4) + palette;
    std::string row(stride, '\0');
    for (int x = 0; x < width; ++x) {
        if (bits == 24) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<char>(colour.blue);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(colour.green);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(colour.red);
        }
    }
    for (int y = 0; y < height; ++y) {
        file += row;
    }
    return file;
}

} // namespace velmora::test
