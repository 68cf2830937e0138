/*
 * Converts between OpenCV images and the program's tightly packed BGR frames. One direction copies
 * and normalises the channels; the other only wraps the frame's memory, so that frame must outlive
 * the image.
 */
#include "velmora/infrastructure/camera/opencv_frames.h"

#include <cstring>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace velmora::infrastructure {

VideoFrame frame_from_mat(const cv::Mat& picture)
{
    cv::Mat bgr;
    if (picture.channels() == 1) {
        cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
    } else if (picture.channels() == 4) {
        cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
    } else {
        bgr = picture;
    }
    // The copy below assumes one byte per channel; deeper images would be misread.
    if (bgr.depth() != CV_8U) {
        throw std::invalid_argument("unsupported frame depth");
    }
    VideoFrame frame;
    frame.width = bgr.cols;
    frame.height = bgr.rows;
    frame.bgr.resize(static_cast<std::size_t>(bgr.cols) * static_cast<std::size_t>(bgr.rows) * 3);
    const std::size_t row_bytes = static_cast<std::size_t>(bgr.cols) * 3;
    // Copied row by row because an image may have padding between rows, while the frame has none:
    // 1280 pixels take exactly 3840 bytes.
    for (int y = 0; y < bgr.rows; ++y) {
        std::memcpy(frame.bgr.data() + row_bytes * static_cast<std::size_t>(y), bgr.ptr(y), row_bytes);
    }
    return frame;
}

cv::Mat mat_view(const VideoFrame& frame)
{
    // OpenCV trusts the given dimensions, so a buffer of another size could be read past its end.
    if (frame.empty() ||
        frame.bgr.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3) {
        throw std::invalid_argument("malformed frame");
    }
    // The constructor wants a mutable pointer; users of the view must only read from it.
    return cv::Mat(frame.height, frame.width, CV_8UC3, const_cast<std::uint8_t*>(frame.bgr.data()));
}

} // namespace velmora::infrastructure
