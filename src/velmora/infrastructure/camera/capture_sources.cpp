// The camera and test sources over OpenCV's capture, built as the module libvelmora_capture.so: its libraries (video
// and image codecs, media frameworks) are loaded only by a process that opens a source, not by every start of the
// program.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "velmora/infrastructure/camera/capture_module.h"
#include "velmora/infrastructure/camera/opencv_frames.h"

namespace velmora::infrastructure {
namespace {

void request(cv::VideoCapture& capture, int property, double value)
{
    // A camera that refuses a property runs with what it accepts.
    try {
        (void)capture.set(property, value);
    } catch (const cv::Exception&) {
    }
}

// These are requests, not guarantees: the frames may arrive in another size. The one-frame buffer
// is meant to keep reads close to the live picture instead of working through a backlog.
void configure_camera_capture(cv::VideoCapture& capture)
{
    request(capture, cv::CAP_PROP_FRAME_WIDTH, 1280);
    request(capture, cv::CAP_PROP_FRAME_HEIGHT, 720);
    request(capture, cv::CAP_PROP_FPS, 30);
    request(capture, cv::CAP_PROP_BUFFERSIZE, 1);
    request(capture, cv::CAP_PROP_AUTOFOCUS, 1);
    request(capture, cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
}

/// A camera or a video file: frames as the capture delivers them.
class CaptureSource final : public FrameSource
{
public:
    explicit CaptureSource(std::unique_ptr<cv::VideoCapture> capture) : m_capture(std::move(capture)) {}

    bool is_open() const override
    {
        // Covers a null pointer as well as a capture that failed to open or was released, so read
        // can rely on this one test.
        return m_capture && m_capture->isOpened();
    }
    std::optional<VideoFrame> read() override
    {
        if (!is_open()) {
            return std::nullopt;
        }
        cv::Mat picture;
        // The end of a video and a failed camera grab look the same to the caller: no frame.
        if (!m_capture->read(picture) || picture.empty()) {
            return std::nullopt;
        }
        // The pixels are copied, so the frame stays valid after the local picture and the
        // capture's buffer are gone.
        return frame_from_mat(picture);
    }
    void release() override
    {
        if (m_capture) {
            m_capture->release();
        }
    }

private:
    std::unique_ptr<cv::VideoCapture> m_capture;
};

// Compares a lower-cased extension, so "A.JPG" matches. The lambda takes unsigned char because
// std::tolower is undefined for negative values other than EOF.
bool is_image_name(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".bmp";
}

// Scans the folder again on each read, so images added or replaced later are picked up, and keeps
// the last decoded frame to avoid decoding an unchanged file.
class ImageFolderSource final : public FrameSource
{
public:
    explicit ImageFolderSource(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    bool is_open() const override
    {
        // Open means not released: a missing or empty folder still counts as open, and its reads
        // give no frame.
        return !m_released;
    }
    std::optional<VideoFrame> read() override
    {
        if (m_released) {
            return std::nullopt;
        }
        std::error_code error;
        std::filesystem::path newest;
        // The error_code overloads keep a missing folder from throwing; the loop then does not run
        // and newest stays empty.
        for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
            // Newest means the greatest file name, not the latest time. Names compare character by
            // character, so "frame_9.png" beats "frame_10.png"; numbered images need leading zeros
            // to sort by number.
            if (it->is_regular_file(error) && is_image_name(it->path()) && it->path().filename() > newest.filename()) {
                newest = it->path();
            }
        }
        if (newest.empty()) {
            return std::nullopt;
        }
        const auto size = std::filesystem::file_size(newest, error);
        const auto time = std::filesystem::last_write_time(newest, error);
        if (error) {
            return std::nullopt;
        }
        // A change of path, size or time triggers decoding. When decoding fails the remembered
        // values stay as they were, so a file that was still being written is tried again on the
        // next read.
        if (newest != m_path || size != m_size || time != m_time || !m_frame) {
            const cv::Mat picture = cv::imread(newest.string(), cv::IMREAD_COLOR);
            if (picture.empty()) {
                return std::nullopt;
            }
            m_frame = frame_from_mat(picture);
            m_path = newest;
            m_size = size;
            m_time = time;
        }
        // Returns a copy, so the caller may alter its frame without touching the cached one.
        return m_frame;
    }
    void release() override
    {
        m_released = true;
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    std::uintmax_t m_size = 0;
    std::filesystem::file_time_type m_time;
    std::optional<VideoFrame> m_frame;
    bool m_released = false;
};

// Tries each backend in order and returns the first capture that opens. A failed one is released
// before the next try, and the last is still wrapped, so the caller gets a source that reports not
// open rather than a null pointer.
std::unique_ptr<FrameSource> open_camera_capture(int camera_index)
{
    std::unique_ptr<cv::VideoCapture> last;
    for (const int backend : capture_backends()) {
        auto capture = std::make_unique<cv::VideoCapture>();
        try {
            (void)capture->open(camera_index, backend);
        } catch (const cv::Exception&) {
        }
        // Runs before the open check; on a capture that did not open the requests have no effect.
        configure_camera_capture(*capture);
        if (capture->isOpened()) {
            return std::make_unique<CaptureSource>(std::move(capture));
        }
        capture->release();
        last = std::move(capture);
    }
    return std::make_unique<CaptureSource>(std::move(last));
}

std::unique_ptr<FrameSource> open_image_folder_source(const std::filesystem::path& folder)
{
    return std::make_unique<ImageFolderSource>(folder);
}

// The back ends that read files. Any back end would also let the camera ones try a name no file back end opened,
// and their USB camera autodetection leaks the device lists it takes on every such try.
constexpr int kVideoFileBackends[] = {cv::CAP_FFMPEG, cv::CAP_GSTREAMER, cv::CAP_OPENCV_MJPEG};

// Stops at the first backend that opens the file. An exception counts as a refusal and moves on to
// the next; if none succeeds, the last closed capture makes a source that is not open.
std::unique_ptr<FrameSource> open_video_file_source(const std::filesystem::path& file)
{
    std::unique_ptr<cv::VideoCapture> capture;
    for (const int backend : kVideoFileBackends) {
        capture = std::make_unique<cv::VideoCapture>();
        try {
            if (capture->open(file.string(), backend)) {
                break;
            }
        } catch (const cv::Exception&) {
        }
    }
    return std::make_unique<CaptureSource>(std::move(capture));
}

// The order must match the fields of CaptureModuleEntry. The folder and file functions share one
// signature, so the compiler would not notice them swapped. Static storage keeps the table valid
// for as long as the module is loaded.
constexpr CaptureModuleEntry kEntry{
    kCaptureModuleVersion, &open_camera_capture, &open_image_folder_source, &open_video_file_source};

} // namespace
} // namespace velmora::infrastructure

// C linkage keeps the symbol name unmangled, so it must equal kCaptureModuleEntryName for dlsym to
// find it; default visibility exports it even when the module is built with hidden symbols.
extern "C" __attribute__((visibility("default"))) const velmora::infrastructure::CaptureModuleEntry*
velmora_capture_module_entry()
{
    return &velmora::infrastructure::kEntry;
}
