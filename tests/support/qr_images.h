#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "velmora/support/video_frame.h"

namespace velmora::test {

/// How a QR code is pasted on a canvas: modules of `module_pixels`, a four-module quiet zone, centred.
struct QrPicture
{
    int canvas_width = 1280;
    int canvas_height = 720;
    int module_pixels = 6;
    std::uint8_t dark = 0;
    std::uint8_t light = 255;
    /// The canvas outside the symbol and its quiet zone.
    std::uint8_t background = 200;
    /// A Gaussian blur over the whole picture, as an out-of-focus camera gives; none at 0.
    double blur_sigma = 0;
};

/// The text's QR symbol (libqrencode) upscaled and pasted as `picture` says, as a BGR frame.
support::VideoFrame qr_frame(const std::string& text, const QrPicture& picture = {});

/// Writes a frame as an image file (its extension chooses the format), through a temporary sibling renamed into
/// place so that a reader never sees a part.
void write_frame_image(const support::VideoFrame& frame, const std::filesystem::path& file);

} // namespace velmora::test
