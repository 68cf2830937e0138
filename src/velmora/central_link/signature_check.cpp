#include "velmora/central_link/signature_check.h"

#include <condition_variable>
#include <cstdint>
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

    /// Its ticket, or none when a check already waits for the thread or it could not be started: the caller runs
    /// `task` itself then.
    std::optional<std::uint64_t> offer(std::packaged_task<void()>& task)
    {
        std::uint64_t ticket = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_task || !m_started) {
                return std::nullopt;
            }
            m_task = std::move(task);
            ticket = ++m_last_ticket;
        }
        m_wake.notify_one();
        return ticket;
    }

    /// The task of `ticket` back when the thread has not taken it yet. On a busy machine the thread may wait a while
    /// for a processor; the caller, already on one, then makes the check itself.
    std::optional<std::packaged_task<void()>> take_back(std::uint64_t ticket)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_task || ticket != m_last_ticket) {
            return std::nullopt;
        }
        std::optional<std::packaged_task<void()>> task = std::move(m_task);
        m_task.reset();
        return task;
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
    std::uint64_t m_last_ticket = 0;
    bool m_started = false;
    std::jthread m_thread;
};

} // namespace

SignatureCheck::SignatureCheck(const domain::Json& document, const std::string& public_key_pem)
{
    std::packaged_task<void()> task(
        [&document, &public_key_pem] { (void)domain::verify_document(document, public_key_pem); });
    m_done = task.get_future().share();
    m_ticket = CheckThread::instance().offer(task);
    if (!m_ticket) {
        task();
    }
}

SignatureCheck::~SignatureCheck()
{
    take_back();
    m_done.wait();
}

void SignatureCheck::wait()
{
    take_back();
    m_done.get();
}

void SignatureCheck::take_back() noexcept
{
    if (!m_ticket) {
        return;
    }
    auto task = CheckThread::instance().take_back(*m_ticket);
    m_ticket.reset();
    if (task) {
        (*task)();
    }
}

} // namespace velmora::central_link
