/*
 * Runs passive WAL checkpoints on a separate thread until the whole log is in the database file,
 * an error occurs or a stop is requested. The worker publishes its handle in `m_db` under the
 * mutex, which lets another thread interrupt a running checkpoint. The completion callback is
 * called on the worker thread, after the handle is closed.
 */
#include "velmora/persistence/log_checkpoint.h"

#include <chrono>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "velmora/diagnostics/logging.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {

namespace {

constexpr std::string_view kLogger = "velmora.persistence.database";
// A reader of an older snapshot keeps the frames after it out of the file until it ends, usually within milliseconds.
constexpr auto kRetryPause = std::chrono::milliseconds(20);

} // namespace

std::unique_ptr<detail::BareHandle> open_checkpoint_handle(const std::filesystem::path& database)
{
    auto handle = std::make_unique<detail::BareHandle>(database, SQLITE_OPEN_READWRITE);
    // Opening alone does not touch the file; this read makes SQLite open the log as well.
    handle->exec("SELECT count(*) FROM sqlite_master");
    return handle;
}

BackgroundCheckpoint::BackgroundCheckpoint(std::filesystem::path database, std::function<void()> done)
    : m_done(std::move(done))
{
    m_thread = std::thread([this, database = std::move(database)] { run(database); });
}

BackgroundCheckpoint::~BackgroundCheckpoint()
{
    stop();
    wait();
}

void BackgroundCheckpoint::wait()
{
    // The callback runs on the worker, and a thread that joined itself would deadlock, so a call
    // from there returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void BackgroundCheckpoint::stop() noexcept
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    // The lock keeps the handle open during the interrupt, since the worker clears `m_db` under it
    // before closing.
    if (m_db != nullptr) {
        sqlite3_interrupt(m_db);
    }
    m_wake.notify_all();
}

void BackgroundCheckpoint::run(const std::filesystem::path& database) noexcept
{
    std::unique_ptr<detail::BareHandle> handle;
    try {
        handle = open_checkpoint_handle(database);
    } catch (const DatabaseError& error) {
        diagnostics::log_warning(kLogger, std::string("database.checkpoint_failed error=") + error.what());
        m_done();
        return;
    }
    sqlite3* db = handle->get();
    int rc = SQLITE_OK;
    {
        std::lock_guard lock(m_mutex);
        m_db = db;
    }
    while (rc == SQLITE_OK) {
        {
            // An interrupt that comes between two checkpoints would be cleared by the next one.
            std::lock_guard lock(m_mutex);
            if (m_stopped) {
                break;
            }
        }
        int frames = 0;
        int copied = 0;
        // If the log has 120 frames and only 80 could be copied, the call still succeeds, and the
        // loop tries again after the pause.
        rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
        // Outside WAL mode both are -1.
        if (rc == SQLITE_OK && frames == copied) {
            break;
        }
        // The mask reduces an extended code to its primary one, so each variant of busy or locked
        // is retried too.
        if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            rc = SQLITE_OK;
        }
        std::unique_lock lock(m_mutex);
        // A stop ends the pause early; the predicate also catches one that came before the wait
        // began.
        if (m_wake.wait_for(lock, kRetryPause, [this] { return m_stopped; })) {
            break;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_db = nullptr;
    }
    if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_INTERRUPT) {
        diagnostics::log_warning(kLogger,
                                 "database.checkpoint_failed error=" + std::string(sqlite3_errstr(rc)));
    }
    handle.reset();
    m_done();
}

} // namespace velmora::persistence
