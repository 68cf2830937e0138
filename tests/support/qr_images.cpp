/*
 * Draws a QR matrix into a BGR frame in memory and stores frames as image files. The drawing fills
 * the canvas with the background, paints the centred symbol with its quiet zone pixel by pixel,
 * and blurs last, so that the blur also crosses the symbol's edges. Storing encodes the whole
 * image first and touches the disk only after that succeeded.
 */
#include "qr_images.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "velmora/infrastructure/camera/qr_decoding.h"

namespace velmora::test {

support::VideoFrame qr_frame(const std::string& text, const QrPicture& picture)
{
    const auto matrix = infrastructure::encode_qr_matrix(text);
    const int quiet = 4;
    // The quiet zone counts on both sides: a 21-module symbol at 6 pixels a module takes (21 + 8)
    // * 6 = 174 pixels.
    const int side = (matrix.size + 2 * quiet) * picture.module_pixels;
    if (side > picture.canvas_width || side > picture.canvas_height) {
        throw std::invalid_argument("the QR code does not fit on the canvas");
    }
    support::VideoFrame frame;
    frame.width = picture.canvas_width;
    frame.height = picture.canvas_height;
    frame.bgr.assign(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3,
                     picture.background);
    const int left = (frame.width - side) / 2;
    const int top = (frame.height - side) / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Negative inside the quiet zone: at 6 pixels a module, x from 0 to 23 gives -4 to -1,
            // and x = 24 is the first column of the symbol. The range test below must come before
            // matrix.at.
            const int mx = x / picture.module_pixels - quiet;
            const int my = y / picture.module_pixels - quiet;
            const bool dark = mx >= 0 && my >= 0 && mx < matrix.size && my < matrix.size && matrix.at(mx, my);
            // Rows lie one after another without padding, three bytes a pixel; the same layout is
            // handed to OpenCV.
            const std::size_t at =
                (static_cast<std::size_t>(top + y) * static_cast<std::size_t>(frame.width) +
                 static_cast<std::size_t>(left + x)) * 3;
            const std::uint8_t value = dark ? picture.dark : picture.light;
            frame.bgr[at] = frame.bgr[at + 1] = frame.bgr[at + 2] = value;
        }
    }
    if (picture.blur_sigma > 0) {
        // This Mat only wraps the frame's own buffer, so the blurred result lands in the frame
        // without copying back. The clone gives the filter an unchanged source, and the empty size
        // lets OpenCV derive the kernel from sigma.
        cv::Mat image(frame.height, frame.width, CV_8UC3, frame.bgr.data());
        cv::GaussianBlur(image.clone(), image, cv::Size(0, 0), picture.blur_sigma);
    }
    return frame;
}

void write_frame_image(const support::VideoFrame& frame, const std::filesystem::path& file)
{
    // The Mat constructor wants a mutable pointer; the image is only read here.
    const cv::Mat image(frame.height, frame.width, CV_8UC3, const_cast<std::uint8_t*>(frame.bgr.data()));
    // No image extension on the temporary name, so a folder reader ignores it until the rename.
    const auto temporary = file.parent_path() / (file.filename().string() + ".part");
    std::vector<uchar> encoded;
    // The format comes from the final name, since the temporary one ends in ".part".
    if (!cv::imencode(file.extension().string(), image, encoded)) {
        throw std::runtime_error("cannot encode " + file.string());
    }
    {
        FILE* out = std::fopen(temporary.c_str(), "wb");
        if (out == nullptr || std::fwrite(encoded.data(), 1, encoded.size(), out) != encoded.size()) {
            if (out != nullptr) {
                std::fclose(out);
            }
            throw std::runtime_error("cannot write " + temporary.string());
        }
        // Closing flushes the stream's buffer, which has to happen before the rename shows the
        // file under its final name.
        std::fclose(out);
    }
    std::filesystem::rename(temporary, file);
}

} // namespace velmora::test
