/*
 * Hands submitted work to a fixed set of threads and tracks each piece through a shared handle.
 * submit queues an item, run_thread takes it, marks it RUNNING, runs it and marks it DONE, which
 * wakes wait_done. One mutex guards the queue and the stop flag, and handle states change under it
 * as well.
 */
#include "velmora/ui/foundation/work_pool.h"

#include <algorithm>
#include <utility>

#include "velmora/diagnostics/logging_config.h"

namespace velmora::ui {

WorkPool::WorkPool(int threads, std::string name_prefix)
    : m_name_prefix(std::move(name_prefix))
    , m_capacity(std::max(threads, 1))
{
    m_threads.reserve(static_cast<std::size_t>(m_capacity));
    for (int i = 0; i < m_capacity; ++i) {
        // Threads start in the constructor body, once every member they use has been initialised.
        const std::string name = m_name_prefix + "-" + std::to_string(i + 1);
        m_threads.emplace_back([this, name] { diagnostics::run_thread_body(name, [this] { run_thread(); }); });
    }
}

WorkPool::~WorkPool()
{
    shutdown();
}

std::shared_ptr<const WorkHandle> WorkPool::submit(std::function<void()> work)
{
    auto handle = std::make_shared<WorkHandle>();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            // This handle never reaches DONE, so wait_done on it lasts the full wait and returns
            // false.
            return handle;
        }
        m_queue.push_back({std::move(work), handle});
    }
    m_work_ready.notify_one();
    return handle;
}

bool WorkPool::wait_done(const std::vector<std::shared_ptr<const WorkHandle>>& handles, std::chrono::milliseconds wait)
{
    const auto all_done = [&handles] {
        return std::all_of(handles.begin(), handles.end(), [](const auto& handle) {
            // A null handle counts as done, and an empty list is done at once.
            return !handle || handle->state() == WorkHandle::State::DONE;
        });
    };
    std::unique_lock lock(m_mutex);
    return m_work_done.wait_for(lock, std::max(wait, std::chrono::milliseconds(0)), all_done);
}

void WorkPool::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty()) {
            return;
        }
        m_stopping = true;
        m_queue.clear();
    }
    m_work_ready.notify_all();
    // Joined without the lock, because workers need the mutex to see the stop flag or mark their
    // item done. Work already running is finished first.
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_threads.clear();
}

void WorkPool::run_thread()
{
    while (true) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_work_ready.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                return;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
            item.handle->m_state.store(WorkHandle::State::RUNNING, std::memory_order_release);
        }
        // The work is the runner's worker, which catches everything it runs; this guard only keeps the thread alive.
        try {
            item.work();
        } catch (...) {
            diagnostics::log_unhandled_thread_exception("attendance-work", std::current_exception());
        }
        // Destroys the work's captures before DONE is visible to waiters.
        item.work = nullptr;
        {
            // Without the lock, DONE could fall between a waiter's check and its sleep, and the
            // notification would be missed.
            std::lock_guard lock(m_mutex);
            item.handle->m_state.store(WorkHandle::State::DONE, std::memory_order_release);
        }
        m_work_done.notify_all();
    }
}

} // namespace velmora::ui
