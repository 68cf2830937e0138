#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

class BackgroundCheckpoint;
class DatabaseRuntime;

/// While it lives, commits of this process leave the database's log as it is; when it goes, a checkpoint starts on a
/// thread of its own and commits checkpoint again once it has put the log into the file. For a write so large that
/// the commit after it should not pay for copying it into the file. Move-only.
class [[nodiscard]] DeferredCheckpoint
{
public:
    DeferredCheckpoint(DatabaseRuntime& runtime, std::shared_ptr<ConnectionPool> pool);
    ~DeferredCheckpoint();
    DeferredCheckpoint(DeferredCheckpoint&& other) noexcept;
    DeferredCheckpoint& operator=(DeferredCheckpoint&&) = delete;
    DeferredCheckpoint(const DeferredCheckpoint&) = delete;
    DeferredCheckpoint& operator=(const DeferredCheckpoint&) = delete;

private:
    DatabaseRuntime* m_runtime = nullptr;
    std::shared_ptr<ConnectionPool> m_pool;
};

enum class DatabaseRuntimeState
{
    NOT_STARTED,
    STARTED,
    CLOSED,
};

/// Text of the runtime error raised when the runtime is used before `start` or after `close`.
inline constexpr const char* kRuntimeNotStartedMessage = "El ciclo de vida de la base de datos no ha iniciado";

/// The database of one installation in one process: the connection pool ("engine"), the shared session factory,
/// schema creation and the connection counters. Thread-safe; the container builds one per process and closes it last.
class DatabaseRuntime
{
public:
    /// Creates the missing declared tables and applies pending migrations over a started runtime.
    using SchemaInstaller = std::function<void(DatabaseRuntime&)>;

    /// `db_url` "sqlite:///<path>" (a relative path is made absolute); empty means the configured URL.
    /// Creates no connection. `schema_installer` is what `create_schema` runs.
    explicit DatabaseRuntime(std::string db_url = {}, SchemaInstaller schema_installer = {});
    ~DatabaseRuntime();
    DatabaseRuntime(const DatabaseRuntime&) = delete;
    DatabaseRuntime& operator=(const DatabaseRuntime&) = delete;

    const std::string& db_url() const
    {
        return m_db_url;
    }
    /// The database file named by the URL, absolute. Throws domain::ValueError when the URL is not "sqlite:///...".
    std::filesystem::path database_path() const;

    bool started() const;
    DatabaseRuntimeState state() const;
    /// Throws std::runtime_error(kRuntimeNotStartedMessage) when not started.
    std::shared_ptr<ConnectionPool> engine() const;
    SessionFactory session_factory() const;

    /// Creates the pool and session factory once; a second call does nothing. Opens and checks one connection, so
    /// a file that cannot be opened fails here.
    DatabaseRuntime& start();
    /// Runs the schema installer; its failures reach the caller unchanged.
    void create_schema();
    /// Keys "checked_out_connections" and "connection_checkouts_total".
    std::map<std::string, std::int64_t> metrics_snapshot() const;

    /// Runs `body(Session&)` in one write transaction: commit on normal end, rollback and rethrow on an error.
    template <class Body>
    auto session_scope(Body&& body)
    {
        return session_factory().write(std::forward<Body>(body));
    }

    /// Closes the idle connections and forgets the pool; connections still lent close when they come back. The
    /// runtime may be started again; the checkout total keeps counting. A second close does nothing.
    void close();
    void stop()
    {
        close();
    }
    void dispose()
    {
        close();
    }

    /// Holds the checkpoints of this process's commits until the returned object goes (see DeferredCheckpoint).
    /// Throws std::runtime_error(kRuntimeNotStartedMessage) when not started.
    DeferredCheckpoint defer_checkpoints();
    /// Returns once the checkpoint a DeferredCheckpoint started has ended; at once when none runs.
    void wait_for_checkpoint();

    /// Pool hook: one connection given back. The checked-out count never goes below 0.
    void record_checkin();

private:
    friend class DeferredCheckpoint;
    // Starts the checkpoint of `pool`'s database after the one still running, and releases the pool's hold once it
    // has ended. Never throws: without a thread the hold is released and commits checkpoint as before.
    void checkpoint_in_background(std::shared_ptr<ConnectionPool> pool) noexcept;

    std::string m_db_url;
    SchemaInstaller m_schema_installer;
    mutable std::recursive_mutex m_lock;
    std::shared_ptr<ConnectionPool> m_engine;
    SessionFactory m_session_factory;
    bool m_was_closed = false;
    // Shared with the pool's hooks, which may outlive this object through a session factory copy.
    struct SharedCounters;
    std::shared_ptr<SharedCounters> m_counters;
    std::mutex m_checkpoint_lock;
    std::unique_ptr<BackgroundCheckpoint> m_checkpoint;
};

} // namespace velmora::persistence
