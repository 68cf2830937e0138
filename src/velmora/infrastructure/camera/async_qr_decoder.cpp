/*
 * Moves QR decoding off the polling thread through a single job slot. A poll collects a finished
 * result, then submits a copy of the current frame if nothing is in flight; the worker decodes it
 * and leaves a text or an exception for a later poll. The mutex guards the slot, the result and
 * the stop flag, while the in-flight and closed flags stay with the polling thread.
 */
#include "velmora/infrastructure/camera/async_qr_decoder.h"

#include <memory>

#include <pthread.h>

#include "velmora/infrastructure/camera/qr_decoding.h"

namespace velmora::infrastructure {

AsyncQrDecoder::AsyncQrDecoder(FailureSink on_failure, Decode decode)
    : m_on_failure(std::move(on_failure)), m_decode(std::move(decode))
{
    // std::function requires a copyable callable, hence the shared pointer around the detector.
    if (!m_decode) {
        // The detector belongs to the decoding thread: only one decode runs at a time.
        m_decode = [detector = std::make_shared<QrDetector>()](const VideoFrame& frame, int index) {
            return decode_qr_robust(*detector, frame, index);
        };
    }
    // Started last, since run uses m_decode and the synchronisation members straight away.
    m_thread = std::thread([this] { run(); });
}

AsyncQrDecoder::~AsyncQrDecoder()
{
    close();
}

void AsyncQrDecoder::run()
{
    ::pthread_setname_np(::pthread_self(), "qr-decode");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The job slot stays filled after a decode until poll clears it, so m_done keeps the same
        // job from being run twice.
        m_wake.wait(lock, [this] { return m_stopping || (m_job && !m_done); });
        if (m_stopping) {
            return;
        }
        Job job = std::move(*m_job);
        // Decoding runs unlocked, so a poll does not wait for it.
        lock.unlock();
        std::string text;
        std::exception_ptr failure;
        try {
            text = m_decode(job.frame, job.enhancement_index);
        } catch (...) {
            // An exception leaving the thread function would terminate the process, so it is kept
            // for the polling thread.
            failure = std::current_exception();
        }
        lock.lock();
        m_text = std::move(text);
        m_failure = failure;
        m_done = true;
    }
}

std::string AsyncQrDecoder::poll(const VideoFrame& frame)
{
    if (m_closed) {
        return {};
    }
    std::string text;
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        if (m_in_flight && m_done) {
            text = std::move(m_text);
            failure = m_failure;
            m_text.clear();
            m_failure = nullptr;
            m_job.reset();
            m_done = false;
            m_in_flight = false;
        }
    }
    // The sink is called after the lock is released, so it cannot hold up the worker.
    if (failure) {
        text.clear();
        if (m_on_failure) {
            m_on_failure(failure);
        }
    }
    // Collecting a result clears the flag above, so one poll can both return a text and submit the
    // next frame.
    if (!m_in_flight && !frame.empty()) {
        // The thread only ever sees its own copy, never the camera's buffer.
        Job job{prepare_frame_for_decoding(frame), m_enhancement_index};
        m_enhancement_index = (m_enhancement_index + 1) % kEnhancementCycle;
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
            m_done = false;
        }
        m_in_flight = true;
        m_wake.notify_one();
    }
    return text;
}

void AsyncQrDecoder::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    {
        std::lock_guard lock(m_mutex);
        // A frame not yet taken is dropped; a decode already running is waited for by the join.
        if (m_job && !m_done) {
            m_job.reset();
        }
        // Set under the mutex so that the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

} // namespace velmora::infrastructure
