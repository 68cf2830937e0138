#include "velmora/central_link/signature_check.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "velmora/domain/signed_document.h"

namespace velmora::central_link {

namespace {

// One thread for the checks, started at the first: a thread started per marking costs a good part of what the
// overlap saves. It takes one check at a time; a caller that finds it busy checks its own signature itself.
class CheckThread
{
public:
    static CheckThread& instance()
    {
        static CheckThread thread;
        return thread;
    }

    /// False when the thread is busy or could not be started: the caller runs `task` itself.
    bool offer(std::packaged_task<void()>& task)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_task || !m_started) {
                return false;
            }
            m_task = std::move(task);
        }
        m_wake.notify_one();
        return true;
    }

private:
    CheckThread()
    {
        try {
            m_thread = std::jthread([this](const std::stop_token& stop) { run(stop); });
            m_started = true;
        } catch (const std::system_error&) {
            m_started = false;
        }
    }

    void run(const std::stop_token& stop)
    {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_wake.wait(lock, stop, [&] { return m_task.has_value(); })) {
                    return;
                }
                task = std::move(*m_task);
                m_task.reset();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::optional<std::packaged_task<void()>> m_task;
    bool m_started = false;
    std::jthread m_thread;
};

} // namespace

SignatureCheck::SignatureCheck(const domain::Json& document, const std::string& public_key_pem)
{
    std::packaged_task<void()> task(
        [&document, &public_key_pem] { (void)domain::verify_document(document, public_key_pem); });
    m_done = task.get_future().share();
    if (!CheckThread::instance().offer(task)) {
        task();
    }
}

SignatureCheck::~SignatureCheck()
{
    m_done.wait();
}

void SignatureCheck::wait() const
{
    m_done.get();
}

} // namespace velmora::central_link
