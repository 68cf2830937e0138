/*
 * Builds small PNG, JPEG and BMP files in memory and returns them as byte strings. PNG rows are
 * laid out raw, deflated and wrapped in checksummed chunks; JPEGs come either from libjpeg or from
 * hand-written markers and bits, and the scan helpers work on finished JPEG bytes by walking their
 * markers. The BMP builders share one header function and one stride rule, which must match the
 * rows they append. The noise picture draws from a fixed seed, so a given size yields the same
 * bytes on each run.
 */
#include "picture_builders.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "picture_files.h"

namespace velmora::test {
namespace {

std::string chunk(const std::string& type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers type and data but not the
    // length; hence the offset of 4 below. An empty chunk such as IEND still has its four type
    // letters summed.
    std::string out = big_endian(data.size(), 4) + type + data;
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + 4), static_cast<uInt>(out.size() - 4));
    return out + big_endian(crc, 4);
}

/// The raw rows (a filter byte of none, then RGB) of one pass of width x height.
void append_rows(std::string& raw, const PngShape& shape, int x0, int dx, int y0, int dy)
{
    // x and y are positions in the whole picture, so the split between the colours falls in the
    // same place in each pass. At width 5 the columns 0 and 1 are left and 2 to 4 right.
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
    // compressBound gives the worst case. compress2 takes `size` as the room available and sets it
    // to the length used, to which the string is then cut.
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
        // The start and step of the seven Adam7 passes, across and down. In an 8 x 8 picture the
        // first pass takes only the pixel at (0, 0) and the last takes the odd rows whole.
        constexpr std::array<int, 7> x0{0, 4, 0, 2, 0, 1, 0};
        constexpr std::array<int, 7> dx{8, 8, 4, 4, 2, 2, 1};
        constexpr std::array<int, 7> y0{0, 0, 4, 0, 2, 0, 1};
        constexpr std::array<int, 7> dy{8, 8, 8, 4, 4, 2, 2};
        for (std::size_t pass = 0; pass < 7; ++pass) {
            // A pass without columns must add no bytes, yet append_rows would still write a filter
            // byte for each row. At width 3 this skips the second pass, which starts at column 4.
            // A pass without rows needs no test, as its loop never runs.
            if (shape.width > x0[pass]) {
                append_rows(raw, shape, x0[pass], dx[pass], y0[pass], dy[pass]);
            }
        }
    } else {
        append_rows(raw, shape, 0, 1, 0, 1);
    }
    // Done before compression, so the zlib stream and the chunk checksums stay valid and only the
    // row data is a byte short.
    if (shape.cut_short) {
        raw.resize(raw.size() - 1);
    }
    raw.append(shape.bytes_past_rows, '\0');
    const std::string data = deflated(raw);
    std::string file("\x89PNG\r\n\x1a\n", 8);
    // The fixed bytes are 8 bits a channel, colour type RGB, and the standard compression and
    // filter methods; the interlace flag follows. The explicit length 4 keeps the zero bytes, at
    // which a plain literal would end.
    file += chunk("IHDR",
                  big_endian(static_cast<std::uint32_t>(shape.width), 4) +
                      big_endian(static_cast<std::uint32_t>(shape.height), 4) + std::string("\x08\x02\x00\x00", 4) +
                      std::string(1, shape.interlaced ? '\x01' : '\x00'));
    // A reader joins consecutive IDAT chunks into one stream, so the cuts may fall anywhere in it.
    for (std::size_t at = 0; at < data.size(); at += 65536) {
        file += chunk("IDAT", data.substr(at, 65536));
    }
    return file + chunk("IEND", "");
}

std::string jpeg_picture(const JpegShape& shape)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // Set before the compressor is created, since creation can already report an error. This
    // standard handler prints the message and exits the process, so no failure comes back to the
    // code below.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // Starting from null and zero makes libjpeg allocate the buffer itself; it belongs to this
    // function, which frees it at the end.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(shape.width);
    cinfo.image_height = static_cast<JDIMENSION>(shape.height);
    cinfo.input_components = shape.grey ? 1 : 3;
    cinfo.in_color_space = shape.grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space set above, and resets the quality, coding and progression
    // settings, so those must follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.arith_code = shape.arithmetic ? TRUE : FALSE;
    if (shape.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Three bytes a pixel also suffice for grey, which fills only the first third.
    std::vector<unsigned char> row(static_cast<std::size_t>(shape.width) * 3);
    for (int y = 0; y < shape.height; ++y) {
        unsigned char* out = row.data();
        for (int x = 0; x < shape.width; ++x) {
            const Rgb colour = x < shape.width / 2 ? shape.left : shape.right;
            // Grey is the green channel as it stands, not a weighted mix: a pure red gives black.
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
    // Writes out what is still pending; only after this do `buffer` and `size` describe the whole
    // file.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string file(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return file;
}

namespace {

/// Entropy-coded bits, most significant first, with a zero byte stuffed after each 0xFF.
class BitWriter
{
public:
    // Takes the low `count` bits of `value`, highest first. A count of 0 writes nothing, which
    // blank_progressive_jpeg relies on when its last run needs no extra bits.
    void put(std::uint32_t value, int count)
    {
        for (int bit = count - 1; bit >= 0; --bit) {
            m_byte = (m_byte << 1) | ((value >> bit) & 1U);
            if (++m_bits == 8) {
                m_out.push_back(static_cast<char>(m_byte));
                // In entropy-coded data a bare 0xFF would read as the start of a marker.
                if (m_byte == 0xFF) {
                    m_out.push_back('\0');
                }
                m_byte = 0;
                m_bits = 0;
            }
        }
    }
    /// The bits, the last byte padded with ones.
    std::string finish()
    {
        // Going through put means a last byte that comes out as 0xFF gets its zero too. The bits
        // 00 alone become 0x3F, and a full last byte gets no padding. The text is moved out, so a
        // writer is finished once.
        while (m_bits != 0) {
            put(1, 1);
        }
        return std::move(m_out);
    }

private:
    std::string m_out;
    std::uint32_t m_byte = 0;
    int m_bits = 0;
};

/// A Huffman table of class `table_class` (0 DC, 1 AC) whose symbols all take codes of two bits.
std::string huffman_table(int table_class, const std::string& symbols)
{
    // Entry 1 counts the codes of two bits. Codes are handed out in symbol order, so the first
    // symbol is 00 and the second 01; JPEG reserves the code of all ones, which limits the table
    // to three symbols.
    std::string counts(16, '\0');
    counts[1] = static_cast<char>(symbols.size());
    // The length covers its own two bytes, the class byte, the 16 counts and the symbols: 20 for
    // one symbol.
    return std::string("\xFF\xC4", 2) + big_endian(3 + 16 + symbols.size(), 2) + static_cast<char>(table_class << 4) +
           counts + symbols;
}

/// A scan of the one component over the coefficients `first` to `last`, its table 0 for either class.
std::string scan_header(int first, int last)
{
    // The length 8 is its own two bytes, three for the component and its tables, and three for the
    // coefficient range and precision. The closing zero sends the coefficients at full precision
    // in a single step.
    return std::string("\xFF\xDA", 2) + big_endian(8, 2) + std::string("\x01\x01\x00", 3) + static_cast<char>(first) +
           static_cast<char>(last) + '\0';
}

} // namespace

std::string blank_progressive_jpeg(int width, int height, int scans)
{
    // Partial blocks count as whole ones: a width of 9 needs two blocks across.
    const std::uint32_t blocks =
        static_cast<std::uint32_t>((width + 7) / 8) * static_cast<std::uint32_t>((height + 7) / 8);
    std::string file("\xFF\xD8", 2);
    // A quantization table of ones; the frame header after it gives the height before the width
    // and declares one component.
    file += std::string("\xFF\xDB", 2) + big_endian(67, 2) + '\0' + std::string(64, '\x01');
    file += std::string("\xFF\xC2", 2) + big_endian(11, 2) + '\x08' +
            big_endian(static_cast<std::uint32_t>(height), 2) + big_endian(static_cast<std::uint32_t>(width), 2) +
            std::string("\x01\x01\x11\x00", 4);
    // The DC scan: a difference of nothing in every block, code 00.
    file += huffman_table(0, std::string(1, '\0')) + scan_header(0, 0);
    BitWriter dc;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        dc.put(0, 2);
    }
    file += dc.finish();
    // Each AC scan: runs of empty blocks of the longest a code says (2^15 - 1), then the rest; EOBn is symbol n << 4,
    // its run 2^n plus n bits.
    constexpr std::uint32_t kLongestRun = 32767;
    // `rest_bits` becomes the position of the highest set bit of `rest`. For 40000 blocks one full
    // run leaves 7233, whose highest bit is 4096, so it is 12.
    const std::uint32_t rest = blocks % kLongestRun;
    int rest_bits = 0;
    while (rest >> (rest_bits + 1) != 0) {
        ++rest_bits;
    }
    file += huffman_table(1, std::string{static_cast<char>(14 << 4), static_cast<char>(rest_bits << 4)});
    BitWriter ac;
    for (std::uint32_t i = 0; i < blocks / kLongestRun; ++i) {
        ac.put(0, 2);
        // The 14 extra bits hold 32767 - 16384 = 16383, all ones.
        ac.put(kLongestRun - (1U << 14), 14);
    }
    if (rest != 0) {
        // Code 01 is the table's second symbol. A rest of 7233 follows as 7233 - 4096 = 3137 in 12
        // bits.
        ac.put(1, 2);
        ac.put(rest - (1U << rest_bits), rest_bits);
    }
    const std::string ac_scan = scan_header(1, 63) + ac.finish();
    // Counts from 1 because the DC scan is the first: `scans` of 1 adds no AC scan, and 5 adds
    // four identical ones.
    for (int i = 1; i < scans; ++i) {
        file += ac_scan;
    }
    return file + std::string("\xFF\xD9", 2);
}

namespace {

/// Where each scan (its SOS marker) starts; the entropy-coded data after it is skipped up to the next marker.
std::vector<std::size_t> scan_starts(const std::string& jpeg)
{
    // The last element is no scan but the offset where the walk stopped, normally the end marker,
    // so callers subtract one from the size. The walk begins at 2, past the start marker.
    std::vector<std::size_t> starts;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == 0xD9) {
            break;
        }
        // A segment's length includes its own two bytes but not the marker's two, hence the steps
        // of 2 + length.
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
            // 0xFF 0x00 is a stuffed data byte and 0xD0 to 0xD7 are restart markers; both belong
            // to the scan, so neither ends it.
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
    // Needs a JPEG with at least one scan, since the last one is what gets repeated.
    const std::vector<std::size_t> starts = scan_starts(jpeg);
    const auto present = static_cast<int>(starts.size()) - 1;
    const std::size_t last = starts[starts.size() - 2];
    const std::size_t end = starts.back();
    std::string out = jpeg.substr(0, end);
    // Copies go in just before the end marker: three scans present and five asked for add two.
    // Asking for no more than are present returns the file unchanged.
    for (int i = present; i < scans; ++i) {
        out += jpeg.substr(last, end - last);
    }
    return out + jpeg.substr(end);
}

int scan_count(const std::string& jpeg)
{
    return static_cast<int>(scan_starts(jpeg).size()) - 1;
}

namespace {

/// A BMP of `bits` a pixel whose rows, bottom first, are each `stride` bytes; a palette after the headers.
std::string bmp_headers(int width, int height, int bits, const std::string& palette, std::size_t stride)
{
    // The file header takes 14 bytes and the information header 40, so the pixels start at 54 plus
    // the palette.
    const std::size_t pixels_at = 54 + palette.size();
    return "BM" + little_endian(pixels_at + stride * static_cast<std::size_t>(height), 4) + little_endian(0, 4) +
           little_endian(pixels_at, 4) + little_endian(40, 4) + little_endian(static_cast<std::uint32_t>(width), 4) +
           little_endian(static_cast<std::uint32_t>(height), 4) + little_endian(1, 2) +
           little_endian(static_cast<std::uint32_t>(bits), 2) + little_endian(0, 4) +
           little_endian(stride * static_cast<std::size_t>(height), 4) + little_endian(2835, 4) +
           little_endian(2835, 4) + little_endian(palette.empty() ? 0 : 1, 4) + little_endian(0, 4) + palette;
}

// BMP rows are padded to a multiple of four bytes: five pixels of three bytes make 15, rounded up
// to 16.
std::size_t bmp_stride(int width, int pixel_bytes)
{
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_bytes) + 3) / 4 * 4;
}

} // namespace

std::string bmp_picture(int width, int height, Rgb colour, int bits)
{
    const std::size_t stride = bmp_stride(width, bits / 8);
    // With 8 bits the colour is the palette's only entry, stored blue first, and the zeros left in
    // the row all point to it. With 24 bits the row holds the colour itself.
    const std::string palette = bits == 8 ? std::string{static_cast<char>(colour.blue),
                                                        static_cast<char>(colour.green),
                                                        static_cast<char>(colour.red),
                                                        '\0'}
                                          : std::string();
    std::string file = bmp_headers(width, height, bits, palette, stride);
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

std::string noise_bmp(int width, int height)
{
    // The generator's raw output is the same everywhere; the standard's distributions are not.
    std::mt19937 random(20260804);
    // Colours are chosen for cells of 2 x 2 pixels, rounded up so that an odd last column or row
    // has a cell too.
    const int cells_across = (width + 1) / 2;
    std::vector<std::uint32_t> cells(static_cast<std::size_t>(cells_across) *
                                     static_cast<std::size_t>((height + 1) / 2));
    for (std::uint32_t& cell : cells) {
        // From 1 to 7, so a cell has at least one channel on. A 5 is binary 101: blue and red on,
        // green off.
        cell = 1 + random() % 7;
    }
    const std::size_t stride = bmp_stride(width, 3);
    std::string file = bmp_headers(width, height, 24, {}, stride);
    for (int y = 0; y < height; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t corner = cells[static_cast<std::size_t>(y / 2 * cells_across + x / 2)];
            // Drawn once a pixel, after all the cells, and leaves about a quarter of the pixels
            // black. Changing the number or order of draws changes the picture.
            const bool lit = random() % 4 != 0;
            // Blue, green, red: bits 2, 1 and 0 of the corner.
            for (int channel = 0; channel < 3; ++channel) {
                const bool on = lit && ((corner >> (2 - channel)) & 1U) != 0;
                row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(channel)] = on ? '\xFF' : '\0';
            }
        }
        file += row;
    }
    return file;
}

} // namespace velmora::test
