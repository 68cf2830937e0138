/*
 * Keeps one thread and one SQLite handle for the object's lifetime and runs a passive checkpoint
 * whenever one is requested. Requests and stops are flags under the mutex, signalled through the
 * condition variable, while `m_db` is non-null only around a checkpoint. Other errors than busy or
 * locked end the thread.
 */
#include "velmora/persistence/log_checkpointer.h"

#include <string>
#include <utility>

#include <sqlite3.h>

#include "velmora/diagnostics/logging.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/log_checkpoint.h"

namespace velmora::persistence {

namespace {

constexpr std::string_view kLogger = "velmora.persistence.database";

} // namespace

LogCheckpointer::LogCheckpointer(std::filesystem::path database)
{
    m_thread = std::thread([this, database = std::move(database)] { run(database); });
}

LogCheckpointer::~LogCheckpointer()
{
    stop();
}

// Only sets a flag, so several requests made before the thread wakes lead to a single checkpoint.
void LogCheckpointer::request() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void LogCheckpointer::stop() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        if (m_db != nullptr) {
            sqlite3_interrupt(m_db);
        }
    }
    m_wake.notify_all();
    // Skips the join on a repeated stop, when the thread is already joined, and on the worker
    // itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

std::uint64_t LogCheckpointer::checkpoints() const
{
    std::lock_guard lock(m_mutex);
    return m_checkpoints;
}

// The worker clears the request and sets `m_db` under one lock, so there is no moment in between
// at which a job just taken looks idle.
bool LogCheckpointer::idle() const
{
    std::lock_guard lock(m_mutex);
    return !m_requested && m_db == nullptr;
}

void LogCheckpointer::run(const std::filesystem::path& database) noexcept
{
    std::unique_ptr<detail::BareHandle> handle;
    try {
        handle = open_checkpoint_handle(database);
    } catch (const DatabaseError& error) {
        diagnostics::log_warning(kLogger, std::string("database.checkpointer_failed error=") + error.what());
        return;
    }
    sqlite3* db = handle->get();
    int rc = SQLITE_OK;
    while (rc == SQLITE_OK) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_requested || m_stopped; });
            // Checked before the request, so a stop discards one that is still pending.
            if (m_stopped) {
                break;
            }
            // Cleared before the checkpoint starts: a request arriving while it runs sets the flag
            // again and gets another round.
            m_requested = false;
            // Set under the lock, so that a stop either finds it to interrupt or finds the flag before it runs.
            m_db = db;
        }
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        std::lock_guard lock(m_mutex);
        m_db = nullptr;
        // Counts calls that succeeded, including those where a reader kept some frames from being
        // copied; the next request picks those up.
        if (rc == SQLITE_OK) {
            ++m_checkpoints;
        } else if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            // Another checkpoint holds the lock (a backup's, a deferred one's): the log is being copied anyway.
            rc = SQLITE_OK;
        }
    }
    // An interrupt is the normal result of a stop, so it is not logged.
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_INTERRUPT) {
        diagnostics::log_warning(kLogger, "database.checkpointer_failed error=" + std::string(sqlite3_errstr(rc)));
    }
}

} // namespace velmora::persistence
