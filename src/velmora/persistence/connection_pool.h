#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "velmora/persistence/connection.h"

namespace velmora::persistence {

class ConnectionPool;

/// A connection lent by the pool; returns it (or closes it when the pool is closed) on destruction.
class PooledConnection
{
public:
    PooledConnection() = default;
    PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> connection);
    ~PooledConnection();
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&& other) noexcept;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    explicit operator bool() const
    {
        return m_connection != nullptr;
    }
    Connection& operator*() const
    {
        return *m_connection;
    }
    Connection* operator->() const
    {
        return m_connection.get();
    }
    /// Gives the connection back now (an open transaction is rolled back first).
    void release() noexcept;

private:
    std::shared_ptr<ConnectionPool> m_pool;
    std::unique_ptr<Connection> m_connection;
};

/// The connections of one database file, shared by every thread of the process. Idle connections are kept up to a
/// small number; one that sat idle longer than kLivenessCheckAfter is checked for liveness before it is lent again,
/// and one given back inside a transaction it could not leave is dropped. Thread-safe.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool>
{
public:
    struct Hooks
    {
        /// Called after a connection was lent / came back. Must not throw.
        std::function<void()> on_checkout;
        std::function<void()> on_checkin;
    };

    static constexpr std::size_t kMaxIdleConnections = 5;
    static constexpr std::chrono::seconds kLivenessCheckAfter{30};

    static std::shared_ptr<ConnectionPool> create(std::filesystem::path path, Hooks hooks = {});
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }
    /// Throws std::runtime_error "El ciclo de vida de la base de datos no ha iniciado" once the pool is closed,
    /// or a database error when a new connection cannot be opened.
    PooledConnection checkout();
    /// Closes the idle connections; connections still lent are closed when they come back.
    void close();
    bool closed() const;
    std::size_t idle_count() const;

    /// From hold_checkpoints to the matching release_checkpoints (pairs may nest), commits of the pool's connections
    /// leave the log to a checkpoint run elsewhere. Otherwise a commit that leaves a long log has the pool's
    /// checkpointer (LogCheckpointer, started at the first such commit and stopped by close) copy it into the file,
    /// and checkpoints itself only a log that grew far longer or once the pool is closed (CheckpointPolicy).
    void hold_checkpoints() noexcept;
    void release_checkpoints() noexcept;
    /// The log lengths, in pages, of CheckpointPolicy; for tests.
    void set_checkpoint_pages(int background_from, int writer_from) noexcept;
    /// Checkpoints the pool's checkpointer has run to the end; for tests.
    std::uint64_t background_checkpoints() const;
    /// The pool's checkpointer runs no checkpoint and has none asked for (true when it never started); for tests.
    bool background_checkpointer_idle() const;

private:
    friend class PooledConnection;
    ConnectionPool(std::filesystem::path path, Hooks hooks);
    void checkin(std::unique_ptr<Connection> connection) noexcept;

    std::filesystem::path m_path;
    Hooks m_hooks;
    mutable std::mutex m_mutex;
    struct Idle
    {
        std::unique_ptr<Connection> connection;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Idle> m_idle;
    bool m_closed = false;
    // The checkpointer, started by the first commit that asks for it; shared with the policy's signal, which a
    // connection still lent out may call after the pool is gone.
    struct Checkpointer;
    std::shared_ptr<Checkpointer> m_checkpointer;
    // Read by the commit hook of every connection the pool opened; each keeps it alive for itself.
    std::shared_ptr<CheckpointPolicy> m_checkpoint_policy = std::make_shared<CheckpointPolicy>();
};

} // namespace velmora::persistence
