#include "velmora/infrastructure/camera/frame_sources.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <system_error>

#include "velmora/infrastructure/camera/capture_module.h"

namespace velmora::infrastructure {
namespace {

/// Stands in for a source when the capture module cannot be loaded: never open, as a camera that is not there.
class UnavailableSource final : public FrameSource
{
public:
    bool is_open() const override
    {
        return false;
    }
    std::optional<VideoFrame> read() override
    {
        return std::nullopt;
    }
    void release() override {}
};

/// The module beside the running program, loaded once and kept for the life of the process (its sources may live
/// until exit).
const CaptureModuleEntry* capture_module()
{
    static const CaptureModuleEntry* entry = nullptr;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            return;
        }
        const std::filesystem::path module = program.parent_path() / kCaptureModuleFile;
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return;
        }
        const auto function =
            reinterpret_cast<CaptureModuleEntryFunction>(::dlsym(handle, kCaptureModuleEntryName));
        const CaptureModuleEntry* candidate = function != nullptr ? function() : nullptr;
        if (candidate != nullptr && candidate->version == kCaptureModuleVersion) {
            entry = candidate;
        }
    });
    return entry;
}

} // namespace

std::vector<int> camera_capture_backends()
{
    return capture_backends();
}

std::unique_ptr<FrameSource> open_camera_capture(int camera_index)
{
    const CaptureModuleEntry* module = capture_module();
    return module != nullptr ? module->open_camera(camera_index) : std::make_unique<UnavailableSource>();
}

std::unique_ptr<FrameSource> open_image_folder_source(const std::filesystem::path& folder)
{
    const CaptureModuleEntry* module = capture_module();
    return module != nullptr ? module->open_image_folder(folder) : std::make_unique<UnavailableSource>();
}

std::unique_ptr<FrameSource> open_video_file_source(const std::filesystem::path& file)
{
    const CaptureModuleEntry* module = capture_module();
    return module != nullptr ? module->open_video_file(file) : std::make_unique<UnavailableSource>();
}

} // namespace velmora::infrastructure
