#pragma once

// What the format decoders of `image_decoder.cpp` share; not for use outside support/.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "velmora/support/image_decoder.h"

namespace velmora::support::image_detail {

/// The whole factor by which a picture of these sides is reduced.
int reduction_factor(std::int64_t width, std::int64_t height, const ImageReduction& reduction);

/// Averages each block of `factor` x `factor` source pixels into one, a source row at a time, so only the reduced
/// picture is ever held. Colours are weighted by their alpha, so transparent pixels lend no colour to their block.
class RowReducer
{
public:
    /// Throws std::bad_alloc when the reduced picture cannot be held.
    RowReducer(int width, int height, int factor);

    /// What the reducer holds for a picture of these sides.
    static std::size_t memory(int width, int height, int factor);

    /// The next source row: `width` pixels of four bytes (red, green, blue, alpha).
    void add_row(const std::uint8_t* rgba);
    /// The reduced picture once every row was added.
    DecodedImage take();

private:
    void emit_row();

    int m_width;
    int m_height;
    int m_factor;
    int m_out_width;
    int m_out_height;
    int m_rows_added = 0;
    int m_rows_in_block = 0;
    /// Per reduced column: red, green and blue times alpha, alpha, and the pixel count.
    std::vector<std::uint64_t> m_sums;
    std::vector<std::uint8_t> m_out;
};

/// The file and what its decoding may cost; the sides are the header's, already within the limits.
struct Decoding
{
    std::string_view file;
    ImageSize size;
    ImageReduction reduction;
    ImageDecodeLimits limits;
};

/// Runs calls into a C decoder whose errors `longjmp` to `jump`; false when one did. The jump passes the frames
/// between here and the decoder without unwinding them, so `body` and what it calls hold nothing to release.
template <typename Body>
bool run_guarded(std::jmp_buf& jump, Body&& body)
{
    if (setjmp(jump) != 0) {
        return false;
    }
    body();
    return true;
}

inline ImageDecodeResult refused(ImageRefusal refusal)
{
    return ImageDecodeResult{std::nullopt, refusal};
}

ImageDecodeResult decode_png(const Decoding& decoding);
ImageDecodeResult decode_jpeg(const Decoding& decoding);
ImageDecodeResult decode_bmp(const Decoding& decoding);

} // namespace velmora::support::image_detail
