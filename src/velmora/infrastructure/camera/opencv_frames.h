#pragma once

// Internal to the camera files: the hand-over between our frames and OpenCV's images.

#include <opencv2/core.hpp>

#include "velmora/support/video_frame.h"

namespace velmora::infrastructure {

using support::FrameSource;
using support::FrameSourceFactory;
using support::QrFrameDecoder;
using support::QrMatrix;
using support::VideoFrame;

/// A copy of an 8-bit image (BGR, gray or BGRA) as a BGR frame.
VideoFrame frame_from_mat(const cv::Mat& picture);

/// The frame's pixels as an image, without copying; valid while the frame lives unchanged.
cv::Mat mat_view(const VideoFrame& frame);

} // namespace velmora::infrastructure
