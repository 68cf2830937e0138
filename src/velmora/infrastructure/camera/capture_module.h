#pragma once

// Internal to the camera files: the table the capture module hands to the loader in frame_sources.cpp.

#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/videoio.hpp>

#include "velmora/support/video_frame.h"

namespace velmora::infrastructure {

/// Raised whenever the table changes, so a stale module beside a newer program is refused rather than misread.
inline constexpr int kCaptureModuleVersion = 1;
inline constexpr const char* kCaptureModuleFile = "libvelmora_capture.so";
inline constexpr const char* kCaptureModuleEntryName = "velmora_capture_module_entry";

struct CaptureModuleEntry
{
    int version;
    std::unique_ptr<support::FrameSource> (*open_camera)(int camera_index);
    std::unique_ptr<support::FrameSource> (*open_image_folder)(const std::filesystem::path& folder);
    std::unique_ptr<support::FrameSource> (*open_video_file)(const std::filesystem::path& file);
};

using CaptureModuleEntryFunction = const CaptureModuleEntry* (*)();

/// The capture backends tried in turn: DirectShow then the automatic one on Windows, the automatic one elsewhere.
inline std::vector<int> capture_backends()
{
#ifdef _WIN32
    return {cv::CAP_DSHOW, cv::CAP_ANY};
#else
    return {cv::CAP_ANY};
#endif
}

} // namespace velmora::infrastructure
