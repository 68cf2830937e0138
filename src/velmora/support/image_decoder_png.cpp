// PNG over libpng, after a pass of our own that inflates the image data no further than its rows: libpng, reading
// the last row, would inflate whatever follows it in the stream (gigabytes of zeros from a few megabytes) just to
// find the stream's end.
#include <array>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "velmora/support/image_decoder_parts.h"

namespace velmora::support::image_detail {
namespace {

std::uint32_t big32(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

/// The raw bytes (a filter byte and the packed pixels of each row, pass by pass when interlaced) the rows take.
std::uint64_t
raw_image_bytes(std::uint64_t width, std::uint64_t height, unsigned depth, unsigned colour, bool interlaced)
{
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::uint64_t bits = std::uint64_t{channels} * depth;
    const auto rows = [bits](std::uint64_t pass_width, std::uint64_t pass_height) {
        return pass_width == 0 || pass_height == 0 ? 0 : pass_height * (1 + (pass_width * bits + 7) / 8);
    };
    if (!interlaced) {
        return rows(width, height);
    }
    // Adam7: each pass's first column and row and its steps.
    constexpr std::array<unsigned, 7> x0{0, 4, 0, 2, 0, 1, 0};
    constexpr std::array<unsigned, 7> dx{8, 8, 4, 4, 2, 2, 1};
    constexpr std::array<unsigned, 7> y0{0, 0, 4, 0, 2, 0, 1};
    constexpr std::array<unsigned, 7> dy{8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (std::size_t pass = 0; pass < 7; ++pass) {
        const std::uint64_t pass_width = width > x0[pass] ? (width - x0[pass] + dx[pass] - 1) / dx[pass] : 0;
        const std::uint64_t pass_height = height > y0[pass] ? (height - y0[pass] + dy[pass] - 1) / dy[pass] : 0;
        total += rows(pass_width, pass_height);
    }
    return total;
}

/// The first run of IDAT chunks, as libpng reads it, and what its rows take once inflated.
struct ImageData
{
    std::vector<std::string_view> pieces;
    std::uint64_t raw_bytes = 0;
    bool interlaced = false;
};

/// Walks the chunks (lengths only, nothing inflated); false when they run past the file or the header is no IHDR.
bool find_image_data(std::string_view file, ImageData& data)
{
    constexpr std::size_t kSignature = 8;
    if (file.size() < kSignature + 8 + 13 || file.substr(kSignature + 4, 4) != "IHDR") {
        return false;
    }
    const std::string_view header = file.substr(kSignature + 8, 13);
    const auto depth = static_cast<unsigned char>(header[8]);
    const auto colour = static_cast<unsigned char>(header[9]);
    data.interlaced = header[12] != 0;
    data.raw_bytes = raw_image_bytes(big32(header, 0), big32(header, 4), depth, colour, data.interlaced);
    std::size_t at = kSignature;
    bool in_data = false;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = big32(file, at);
        const std::string_view type = file.substr(at + 4, 4);
        if (length > file.size() - at - 12) {
            return false;
        }
        if (type == "IDAT") {
            data.pieces.push_back(file.substr(at + 8, length));
            in_data = true;
        } else if (in_data || type == "IEND") {
            break;
        }
        at += 12 + std::size_t{length};
    }
    return !data.pieces.empty();
}

/// Inflates the image data into a scratch buffer, never producing more than one byte past the rows: a stream that
/// has that byte goes on past its last row.
ImageRefusal check_image_data(const ImageData& data)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw std::bad_alloc();
    }
    std::vector<unsigned char> scratch(65536);
    std::uint64_t produced = 0;
    int status = Z_OK;
    for (std::size_t piece = 0; piece < data.pieces.size() && status == Z_OK; ++piece) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.pieces[piece].data()));
        stream.avail_in = static_cast<uInt>(data.pieces[piece].size());
        while (status == Z_OK && stream.avail_in > 0 && produced <= data.raw_bytes) {
            const std::uint64_t room = data.raw_bytes + 1 - produced;
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(scratch.size(), room));
            const uInt offered = stream.avail_out;
            status = inflate(&stream, Z_NO_FLUSH);
            produced += offered - stream.avail_out;
            if (status == Z_BUF_ERROR && offered != stream.avail_out) {
                status = Z_OK;
            }
        }
        if (produced > data.raw_bytes) {
            break;
        }
    }
    inflateEnd(&stream);
    if (produced > data.raw_bytes) {
        return ImageRefusal::DATA_PAST_LAST_ROW;
    }
    if ((status != Z_OK && status != Z_STREAM_END) || produced < data.raw_bytes) {
        return ImageRefusal::DAMAGED;
    }
    return ImageRefusal::NONE;
}

/// What libpng's callbacks reach: the bytes still to read and where an error jumps to.
struct PngState
{
    std::string_view rest;
    std::jmp_buf jump{};
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~PngState()
    {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<PngState*>(png_get_error_ptr(png))->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void read_png_bytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (count > state->rest.size()) {
        png_error(png, "cut short");
    }
    std::memcpy(out, state->rest.data(), count);
    state->rest.remove_prefix(count);
}

void set_up(PngState& state, const ImageDecodeLimits& limits)
{
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (state.png == nullptr) {
        throw std::bad_alloc();
    }
    state.info = png_create_info_struct(state.png);
    if (state.info == nullptr) {
        throw std::bad_alloc();
    }
    png_set_read_fn(state.png, &state, read_png_bytes);
    png_set_user_limits(
        state.png, static_cast<png_uint_32>(limits.max_side), static_cast<png_uint_32>(limits.max_side));
    png_set_chunk_cache_max(state.png, 128);
    png_set_chunk_malloc_max(state.png, 1 << 20);
    // Every chunk but the header, the palette, the transparency and the image data is skipped unread: the
    // compressed text and colour-profile chunks are never inflated.
    png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
}

/// Reads the header and sets the transformations to eight-bit RGBA; the number of passes.
int read_header(PngState& state)
{
    png_read_info(state.png, state.info);
    png_set_expand(state.png);
    png_set_scale_16(state.png);
    png_set_gray_to_rgb(state.png);
    png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    return passes;
}

} // namespace

ImageDecodeResult decode_png(const Decoding& decoding)
{
    ImageData data;
    if (!find_image_data(decoding.file, data)) {
        return refused(ImageRefusal::DAMAGED);
    }
    if (const ImageRefusal refusal = check_image_data(data); refusal != ImageRefusal::NONE) {
        return refused(refusal);
    }
    const int width = static_cast<int>(decoding.size.width);
    const int height = static_cast<int>(decoding.size.height);
    const int factor = reduction_factor(width, height, decoding.reduction);
    // An interlaced picture is whole only after its last pass, so it is held whole once.
    const std::size_t whole = data.interlaced ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4
                                              : static_cast<std::size_t>(width) * 4;
    if (whole + RowReducer::memory(width, height, factor) > decoding.limits.max_memory_bytes) {
        return refused(ImageRefusal::TOO_MUCH_MEMORY);
    }
    PngState state;
    state.rest = decoding.file;
    set_up(state, decoding.limits);
    RowReducer reducer(width, height, factor);
    std::vector<png_byte> pixels(whole);
    std::vector<png_bytep> rows(data.interlaced ? static_cast<std::size_t>(height) : 1);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row] = pixels.data() + row * static_cast<std::size_t>(width) * 4;
    }
    int passes = 0;
    const bool read = run_guarded(state.jump, [&state, &passes] { passes = read_header(state); });
    if (!read || png_get_rowbytes(state.png, state.info) != static_cast<std::size_t>(width) * 4 ||
        png_get_image_width(state.png, state.info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(state.png, state.info) != static_cast<png_uint_32>(height)) {
        return refused(ImageRefusal::DAMAGED);
    }
    // The end of the data is never read: the check above found it right after the last row.
    const bool decoded = run_guarded(state.jump, [&state, &rows, &reducer, passes, height] {
        if (passes > 1) {
            png_read_image(state.png, rows.data());
            for (int row = 0; row < height; ++row) {
                reducer.add_row(rows[static_cast<std::size_t>(row)]);
            }
            return;
        }
        for (int row = 0; row < height; ++row) {
            png_read_row(state.png, rows[0], nullptr);
            reducer.add_row(rows[0]);
        }
    });
    if (!decoded) {
        return refused(ImageRefusal::DAMAGED);
    }
    return ImageDecodeResult{reducer.take(), ImageRefusal::NONE};
}

} // namespace velmora::support::image_detail
