#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "velmora/persistence/bare_handle.h"

struct sqlite3;

namespace velmora::persistence {

/// A SQLite handle of its own on `database` for checkpoints only, nothing switched, its log already opened (a handle
/// that has read nothing may not have opened it yet). Throws DatabaseError; closed with the object.
std::unique_ptr<detail::BareHandle> open_checkpoint_handle(const std::filesystem::path& database);

/// Puts the log of a WAL database into its file on a thread of its own, by passive checkpoints: writers and readers
/// go on meanwhile, and a reader of an older snapshot only makes it try again a moment later. It ends when a
/// checkpoint found every frame of the log in the file (outside WAL mode at once), when SQLite fails it, or when
/// stopped; then it calls `done` (which must not throw). An interrupted checkpoint leaves the file and the log as
/// consistent as a finished one: what is left in the log is checkpointed by a later commit.
class BackgroundCheckpoint
{
public:
    BackgroundCheckpoint(std::filesystem::path database, std::function<void()> done);
    /// Stops and waits.
    ~BackgroundCheckpoint();
    BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
    BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

    /// Returns once the thread has ended.
    void wait();
    /// Interrupts the checkpoint running now and lets no further one start; wait() then returns promptly.
    void stop() noexcept;

private:
    void run(const std::filesystem::path& database) noexcept;

    std::function<void()> m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    sqlite3* m_db = nullptr;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace velmora::persistence
