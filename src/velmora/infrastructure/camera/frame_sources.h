#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "velmora/support/video_frame.h"

namespace velmora::infrastructure {

using support::FrameSource;
using support::FrameSourceFactory;
using support::QrFrameDecoder;
using support::QrMatrix;
using support::VideoFrame;

// The sources are built in the module libvelmora_capture.so beside the program and loaded at the first call, so a
// process that never opens one does not load OpenCV's capture and codec libraries. Without the module every source
// is one that is not open.

/// The capture backends tried in turn: DirectShow then the automatic one on Windows, the automatic one elsewhere.
std::vector<int> camera_capture_backends();

/// The first backend's camera that opens, configured for the station (1280x720, 30 fps, a one-frame buffer,
/// autofocus, MJPG; refused properties are skipped); a source that is not open when none opens.
std::unique_ptr<FrameSource> open_camera_capture(int camera_index);

/// Test source: on every read the last image of the folder in name order (PNG, JPEG or BMP); none while the folder
/// holds no readable image. An image is decoded once and kept while its name, size and time stay the same.
std::unique_ptr<FrameSource> open_image_folder_source(const std::filesystem::path& folder);

/// Test source: the frames of a video file in order, one per read; none after the last.
std::unique_ptr<FrameSource> open_video_file_source(const std::filesystem::path& file);

} // namespace velmora::infrastructure
