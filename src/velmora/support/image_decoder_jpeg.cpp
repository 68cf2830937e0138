// JPEG over libjpeg(-turbo): the scans and the blocks they read counted by a progress monitor (each scan is a further
// pass over the picture, and a file of a few hundred kilobytes can hold tens of thousands), arithmetic coding refused,
// the working memory bounded, and the picture scaled down by the DCT itself where it is reduced.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "velmora/support/image_decoder_parts.h"

namespace velmora::support {
namespace {

/// What libjpeg's callbacks reach through `client_data`: where an error jumps to and why.
struct JpegErrors
{
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    ImageRefusal refusal = ImageRefusal::DAMAGED;
    int max_scans = 0;
    std::int64_t max_block_scans = 0;
    /// The scans counted so far and the blocks they read.
    int scans = 0;
    std::int64_t block_scans = 0;
};

[[noreturn]] void on_jpeg_error(j_common_ptr cinfo)
{
    auto* errors = static_cast<JpegErrors*>(cinfo->client_data);
    const int code = cinfo->err->msg_code;
    errors->refusal = code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY ? ImageRefusal::TOO_MUCH_MEMORY
                                                                                  : ImageRefusal::DAMAGED;
    std::longjmp(errors->jump, 1);
}

/// Warnings (corrupt data, a premature end) are neither printed nor fatal: the decoder fills in what is missing.
void on_jpeg_message(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        ++cinfo->err->num_warnings;
    }
}

/// Called between the input's steps, a scan's start among them: a scan past the limit, or one whose blocks would pass
/// the work bound, ends the decoding before any of its data is read.
void on_jpeg_progress(j_common_ptr cinfo)
{
    auto* errors = static_cast<JpegErrors*>(cinfo->client_data);
    if (!cinfo->is_decompressor) {
        return;
    }
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number <= errors->scans) {
        return;
    }
    errors->scans = decompress->input_scan_number;
    if (errors->scans > errors->max_scans) {
        errors->refusal = ImageRefusal::TOO_MANY_SCANS;
        std::longjmp(errors->jump, 1);
    }
    for (int i = 0; i < decompress->comps_in_scan; ++i) {
        const jpeg_component_info* component = decompress->cur_comp_info[i];
        errors->block_scans += static_cast<std::int64_t>(component->width_in_blocks) *
                               static_cast<std::int64_t>(component->height_in_blocks);
    }
    if (errors->block_scans > errors->max_block_scans) {
        errors->refusal = ImageRefusal::TOO_MUCH_WORK;
        std::longjmp(errors->jump, 1);
    }
}

void install(JpegErrors& errors, j_common_ptr cinfo)
{
    cinfo->err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_jpeg_error;
    errors.manager.emit_message = on_jpeg_message;
    errors.manager.output_message = [](j_common_ptr) {
    };
    cinfo->client_data = &errors;
}

struct Decompression
{
    JpegErrors errors;
    jpeg_decompress_struct cinfo{};
    jpeg_progress_mgr progress{};
    bool created = false;

    ~Decompression()
    {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
        }
    }
};

/// Four bytes of CMYK (inverted, as Adobe writes them, when `inverted`) to RGBA in place.
void cmyk_to_rgba(std::uint8_t* row, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, row += 4) {
        const int k = inverted ? row[3] : 255 - row[3];
        for (int channel = 0; channel < 3; ++channel) {
            const int ink = inverted ? row[channel] : 255 - row[channel];
            row[channel] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
        row[3] = 255;
    }
}

std::size_t largest_power_of_two_at_most(int factor)
{
    std::size_t scale = 1;
    while (scale * 2 <= static_cast<std::size_t>(std::min(factor, 8))) {
        scale *= 2;
    }
    return scale;
}

/// Reads the header and sets the output: RGBA (CMYK for CMYK and YCCK files), scaled by the DCT towards `factor`.
void start(Decompression& jpeg, std::string_view file, int factor, std::size_t memory)
{
    jpeg.created = true;
    jpeg_create_decompress(&jpeg.cinfo);
    jpeg.cinfo.mem->max_memory_to_use = static_cast<long>(memory);
    jpeg.progress.progress_monitor = on_jpeg_progress;
    jpeg.cinfo.progress = &jpeg.progress;
    jpeg_mem_src(
        &jpeg.cinfo, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&jpeg.cinfo, TRUE);
    const bool cmyk = jpeg.cinfo.jpeg_color_space == JCS_CMYK || jpeg.cinfo.jpeg_color_space == JCS_YCCK;
    jpeg.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg.cinfo.scale_num = 1;
    jpeg.cinfo.scale_denom = static_cast<unsigned int>(largest_power_of_two_at_most(factor));
    jpeg_calc_output_dimensions(&jpeg.cinfo);
}

} // namespace

namespace image_detail {

ImageDecodeResult decode_jpeg(const Decoding& decoding)
{
    Decompression jpeg;
    jpeg.errors.max_scans = decoding.limits.max_jpeg_scans;
    jpeg.errors.max_block_scans = decoding.limits.max_jpeg_block_scans;
    install(jpeg.errors, reinterpret_cast<j_common_ptr>(&jpeg.cinfo));
    const int factor = reduction_factor(decoding.size.width, decoding.size.height, decoding.reduction);
    const std::size_t memory = decoding.limits.max_memory_bytes;
    if (!run_guarded(jpeg.errors.jump, [&] { start(jpeg, decoding.file, factor, memory); })) {
        return refused(jpeg.errors.refusal);
    }
    // Each block of an arithmetic-coded scan costs many times a Huffman-coded one's work, and no camera writes one.
    if (jpeg.cinfo.arith_code) {
        return refused(ImageRefusal::UNSUPPORTED_FORMAT);
    }
    if (jpeg.cinfo.image_width != decoding.size.width || jpeg.cinfo.image_height != decoding.size.height ||
        jpeg.cinfo.output_components != 4) {
        return refused(ImageRefusal::DAMAGED);
    }
    const auto width = static_cast<int>(jpeg.cinfo.output_width);
    const auto height = static_cast<int>(jpeg.cinfo.output_height);
    const int rest = reduction_factor(width, height, decoding.reduction);
    const std::size_t ours = RowReducer::memory(width, height, rest) + static_cast<std::size_t>(width) * 4;
    if (ours >= memory) {
        return refused(ImageRefusal::TOO_MUCH_MEMORY);
    }
    // libjpeg's own share; a progressive picture's coefficients past it are refused rather than held.
    jpeg.cinfo.mem->max_memory_to_use = static_cast<long>(memory - ours);
    RowReducer reducer(width, height, rest);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
    const bool inverted = jpeg.cinfo.saw_Adobe_marker != 0;
    const bool cmyk = jpeg.cinfo.out_color_space == JCS_CMYK;
    const bool decoded = run_guarded(jpeg.errors.jump, [&] {
        // A progressive picture's scans are all read here, each counted, with its blocks, by the monitor.
        jpeg_start_decompress(&jpeg.cinfo);
        while (jpeg.cinfo.output_scanline < jpeg.cinfo.output_height) {
            JSAMPROW rows = row.data();
            if (jpeg_read_scanlines(&jpeg.cinfo, &rows, 1) != 1) {
                ERREXIT(&jpeg.cinfo, JERR_INPUT_EMPTY);
            }
            if (cmyk) {
                cmyk_to_rgba(row.data(), width, inverted);
            }
            reducer.add_row(row.data());
        }
    });
    // What follows the last row (more scans, trailing bytes) is never read.
    if (!decoded) {
        return refused(jpeg.errors.refusal);
    }
    return ImageDecodeResult{reducer.take(), ImageRefusal::NONE};
}

} // namespace image_detail

namespace {

struct Compression
{
    JpegErrors errors;
    jpeg_compress_struct cinfo{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;

    ~Compression()
    {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
        std::free(buffer);
    }
};

/// RGBA over white, to RGB.
void flatten_row(const std::uint8_t* rgba, std::uint8_t* rgb, int width)
{
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const int alpha = rgba[3];
        for (int channel = 0; channel < 3; ++channel) {
            rgb[channel] = static_cast<std::uint8_t>((rgba[channel] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
}

} // namespace

std::string encode_jpeg(const DecodedImage& image, int quality)
{
    Compression jpeg;
    install(jpeg.errors, reinterpret_cast<j_common_ptr>(&jpeg.cinfo));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
    const bool encoded = image_detail::run_guarded(jpeg.errors.jump, [&] {
        jpeg.created = true;
        jpeg_create_compress(&jpeg.cinfo);
        jpeg_mem_dest(&jpeg.cinfo, &jpeg.buffer, &jpeg.size);
        jpeg.cinfo.image_width = static_cast<JDIMENSION>(image.width);
        jpeg.cinfo.image_height = static_cast<JDIMENSION>(image.height);
        jpeg.cinfo.input_components = 3;
        jpeg.cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&jpeg.cinfo);
        jpeg_set_quality(&jpeg.cinfo, std::clamp(quality, 1, 100), TRUE);
        jpeg.cinfo.optimize_coding = TRUE;
        jpeg_start_compress(&jpeg.cinfo, TRUE);
        while (jpeg.cinfo.next_scanline < jpeg.cinfo.image_height) {
            flatten_row(image.rgba.data() + static_cast<std::size_t>(jpeg.cinfo.next_scanline) *
                                                static_cast<std::size_t>(image.width) * 4,
                        row.data(),
                        image.width);
            JSAMPROW rows = row.data();
            jpeg_write_scanlines(&jpeg.cinfo, &rows, 1);
        }
        jpeg_finish_compress(&jpeg.cinfo);
    });
    if (!encoded) {
        throw std::bad_alloc();
    }
    return std::string(reinterpret_cast<const char*>(jpeg.buffer), jpeg.size);
}

} // namespace velmora::support
