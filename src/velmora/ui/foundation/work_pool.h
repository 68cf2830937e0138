#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::ui {

/// What the pool says about one submitted piece of work; read from any thread.
class WorkHandle
{
public:
    enum class State
    {
        QUEUED,
        RUNNING,
        DONE,
    };

    State state() const
    {
        return m_state.load(std::memory_order_acquire);
    }

private:
    friend class WorkPool;
    std::atomic<State> m_state{State::QUEUED};
};

/// A fixed set of named threads taking work first in, first out. Built on the standard library only, so that
/// thread sanitizer sees every hand-over. Submit, wait and shut down from one owning thread.
class WorkPool
{
public:
    /// Starts `threads` threads named `name_prefix` followed by "-1", "-2", ...
    WorkPool(int threads, std::string name_prefix);
    /// Shuts down: drops queued work and joins the threads.
    ~WorkPool();

    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int capacity() const
    {
        return m_capacity;
    }

    /// Queues the work; after shutdown it is dropped and its handle stays queued.
    std::shared_ptr<const WorkHandle> submit(std::function<void()> work);
    /// Waits up to `wait` for every given piece of work to be done; true when all are.
    bool wait_done(const std::vector<std::shared_ptr<const WorkHandle>>& handles, std::chrono::milliseconds wait);
    /// Drops the queued work and joins the threads; later calls do nothing.
    void shutdown();

private:
    struct Item
    {
        std::function<void()> work;
        std::shared_ptr<WorkHandle> handle;
    };

    void run_thread();

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_work_done;
    std::deque<Item> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::string m_name_prefix;
    int m_capacity;
};

} // namespace velmora::ui
