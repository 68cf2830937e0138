#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

struct sqlite3;

namespace velmora::persistence {

/// Checkpoints a WAL database's log passively, on a thread kept for it with a SQLite handle of its own, whenever
/// asked: a committing writer only signals it and goes on, instead of copying the log into the file inside its
/// commit. Requests that come while a checkpoint runs are served by one more checkpoint after it. Thread-safe.
class LogCheckpointer
{
public:
    explicit LogCheckpointer(std::filesystem::path database);
    /// Stops and waits.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    /// Asks for a checkpoint; never blocks on one. Never throws.
    void request() noexcept;
    /// Interrupts the checkpoint running now, serves no further request and waits for the thread to end. An
    /// interrupted checkpoint leaves the file and the log consistent; what is left in the log goes at a later one.
    void stop() noexcept;
    /// Checkpoints run to the end so far (whether or not a reader kept some frames in the log).
    std::uint64_t checkpoints() const;
    /// No checkpoint runs and none is asked for.
    bool idle() const;

private:
    void run(const std::filesystem::path& database) noexcept;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    sqlite3* m_db = nullptr;
    bool m_requested = false;
    bool m_stopped = false;
    std::uint64_t m_checkpoints = 0;
    std::thread m_thread;
};

} // namespace velmora::persistence
