#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "velmora/support/video_frame.h"

namespace velmora::infrastructure {

using support::FrameSource;
using support::FrameSourceFactory;
using support::QrFrameDecoder;
using support::QrMatrix;
using support::VideoFrame;

/// Decodes frames on one thread of its own ("qr-decode"), one frame at a time: a frame given while a decode runs is
/// dropped, and a decoded text is handed out by the next poll. poll and close belong to one (the UI) thread.
class AsyncQrDecoder final : public QrFrameDecoder
{
public:
    /// Runs on the decoding thread with a prepared frame and its enhancement index.
    using Decode = std::function<std::string(const VideoFrame& frame, int enhancement_index)>;
    /// Hears of a decode that failed; the frame then counts as one without text. Called on the polling thread.
    using FailureSink = std::function<void(std::exception_ptr)>;

    /// `decode` defaults to decode_qr_robust with one detector owned by the decoding thread.
    explicit AsyncQrDecoder(FailureSink on_failure = {}, Decode decode = {});
    ~AsyncQrDecoder() override;
    AsyncQrDecoder(const AsyncQrDecoder&) = delete;
    AsyncQrDecoder& operator=(const AsyncQrDecoder&) = delete;

    std::string poll(const VideoFrame& frame) override;
    void close() override;

    /// The index the next submitted frame carries.
    int next_enhancement_index() const
    {
        return m_enhancement_index;
    }

private:
    struct Job
    {
        VideoFrame frame;
        int enhancement_index = 0;
    };
    void run();

    FailureSink m_on_failure;
    Decode m_decode;
    int m_enhancement_index = 0;
    bool m_closed = false;
    // Whether a submitted frame has not been collected yet; UI thread only.
    bool m_in_flight = false;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    bool m_done = false;
    std::string m_text;
    std::exception_ptr m_failure;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace velmora::infrastructure
