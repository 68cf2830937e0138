#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velmora/persistence/statement.h"

struct sqlite3;

namespace velmora::persistence {

enum class OpenMode
{
    READ_WRITE_CREATE,
    READ_WRITE,
    READ_ONLY,
};

/// How a transaction takes its locks. Every write transaction is IMMEDIATE: the write lock is taken at BEGIN, so
/// two processes never both hold a read snapshot they then try to upgrade (which would fail at once, not wait).
enum class TransactionMode
{
    IMMEDIATE,
    DEFERRED,
};

/// How long BEGIN IMMEDIATE keeps retrying while another connection holds the write lock.
inline constexpr std::chrono::milliseconds kWriteLockBudget{15000};

/// What a commit of the connections sharing it does with the log. While `holds` is above zero a commit leaves the
/// log as it is (a checkpoint runs elsewhere). Otherwise a commit that leaves the log at `background_from` pages or
/// more asks the background checkpointer, when `signal_background` finds one, to checkpoint it, and goes on; at
/// `writer_from` pages or more, or with no background checkpointer, it checkpoints passively itself, as SQLite's
/// own default does (1000 pages): a log the background thread does not keep short stays bounded all the same.
struct CheckpointPolicy
{
    std::atomic<int> holds{0};
    std::atomic<int> background_from{1000};
    std::atomic<int> writer_from{8000};
    /// Returns whether a background checkpointer was asked. Must not throw; set before any connection shares this.
    std::function<bool()> signal_background;
};

/// One SQLite connection. Every connection gets, in this order: the SQL function "attendance_normalize"
/// (deterministic, the accent- and case-free search text), busy_timeout 5000 ms, journal_mode WAL (not on a
/// read-only connection), synchronous NORMAL and foreign_keys ON. A failure of any of it fails the open.
/// A database file created here is owner-only (0600), whatever the umask; SQLite gives its WAL and shared-memory
/// files the same mode. A connection belongs to one thread at a time. Throws the database error types.
/// Data statements (SELECT, INSERT, UPDATE, DELETE) are compiled once per connection and kept while idle; closing
/// the connection finalises them.
class Connection
{
public:
    explicit Connection(const std::filesystem::path& path, OpenMode mode = OpenMode::READ_WRITE_CREATE);
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }
    OpenMode mode() const
    {
        return m_mode;
    }

    Statement prepare(std::string_view sql);
    /// Prepares, binds the arguments to parameters 1..n and runs to the end; returns the rows changed.
    template <class... Args>
    int execute(std::string_view sql, const Args&... args)
    {
        auto statement = prepare(sql);
        statement.bind_all(args...);
        return statement.execute();
    }
    /// Prepares and binds; the caller steps through the rows.
    template <class... Args>
    Statement query(std::string_view sql, const Args&... args)
    {
        auto statement = prepare(sql);
        statement.bind_all(args...);
        return statement;
    }
    /// Runs several parameterless statements separated by ";" (schema text only, never built from input).
    void execute_script(std::string_view sql);

    /// An IMMEDIATE begin that finds the write lock taken retries at short jittered intervals until it gets the lock
    /// or `write_lock_budget` has passed; then it throws DatabaseOperationalError "database is locked".
    void begin(TransactionMode mode = TransactionMode::IMMEDIATE,
               std::chrono::milliseconds write_lock_budget = kWriteLockBudget);
    void commit();
    void rollback();
    /// Rolls back when a transaction is open; never throws. For destructors and error paths.
    void rollback_quietly() noexcept;
    bool in_transaction() const;

    std::int64_t last_insert_rowid() const;
    int changes() const;
    /// "SELECT 1" succeeds.
    bool is_alive() noexcept;
    /// Current "PRAGMA journal_mode" in lower case ("wal").
    std::string journal_mode();
    bool foreign_keys_enabled();
    /// Compiled statements kept for reuse right now (none lent out).
    std::size_t cached_statement_count() const;

    /// Copies this whole database into `target` with SQLite's online backup (pages in steps, readers unaffected).
    void backup_to(Connection& target);

    /// Commits of this connection treat the log as `policy` says (CheckpointPolicy).
    void share_checkpoint_policy(std::shared_ptr<CheckpointPolicy> policy);

private:
    void close() noexcept;
    void begin_immediate(std::chrono::milliseconds write_lock_budget);

    sqlite3* m_db = nullptr;
    std::shared_ptr<detail::StatementCache> m_statements;
    std::filesystem::path m_path;
    OpenMode m_mode = OpenMode::READ_WRITE_CREATE;
    std::shared_ptr<CheckpointPolicy> m_checkpoint_policy;
};

} // namespace velmora::persistence
