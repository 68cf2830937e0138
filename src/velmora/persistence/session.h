#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/persistence/connection_pool.h"

namespace velmora::persistence {

/// One connection checked out from the pool for one unit of work or one repository call; never shared between
/// threads and never kept between calls. Destroying or closing a session rolls back a transaction still open and
/// gives the connection back.
class Session
{
public:
    explicit Session(PooledConnection connection);
    ~Session();
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Connection& connection();
    bool is_open() const
    {
        return m_shared != nullptr || static_cast<bool>(m_connection);
    }

    Statement prepare(std::string_view sql)
    {
        return connection().prepare(sql);
    }
    template <class... Args>
    int execute(std::string_view sql, const Args&... args)
    {
        return connection().execute(sql, args...);
    }
    template <class... Args>
    Statement query(std::string_view sql, const Args&... args)
    {
        return connection().query(sql, args...);
    }
    void execute_script(std::string_view sql)
    {
        connection().execute_script(sql);
    }
    std::int64_t last_insert_rowid()
    {
        return connection().last_insert_rowid();
    }
    int changes()
    {
        return connection().changes();
    }

    /// On a session that shares a thread's write transaction (SharedTransactionScope), begin, commit and rollback
    /// open, release and undo a savepoint inside it instead (the write lock is held already).
    void begin(TransactionMode mode = TransactionMode::IMMEDIATE,
               std::chrono::milliseconds write_lock_budget = kWriteLockBudget);
    void commit();
    void rollback();
    bool in_transaction();
    /// Rolls back what is still open and gives the connection back; later use throws. Never throws.
    void close() noexcept;

private:
    friend class SessionFactory;
    explicit Session(Connection& shared);
    void undo_savepoint();

    PooledConnection m_connection;
    // The connection of the thread's shared write transaction, not owned, and the depths of the savepoints this
    // session opened.
    Connection* m_shared = nullptr;
    std::vector<std::size_t> m_savepoints;
};

/// Opens sessions over the shared pool. Cheap to copy; every repository holds one.
class SessionFactory
{
public:
    SessionFactory() = default;
    explicit SessionFactory(std::shared_ptr<ConnectionPool> pool);

    /// A session without a transaction. Throws std::runtime_error
    /// "El ciclo de vida de la base de datos no ha iniciado" once the runtime was closed.
    Session open() const;
    Session operator()() const
    {
        return open();
    }
    explicit operator bool() const
    {
        return m_pool != nullptr;
    }

    /// Runs `body(Session&)` in one write transaction (BEGIN IMMEDIATE): commits on normal return, rolls back and
    /// rethrows on an exception. Returns what the body returns.
    template <class Body>
    auto write(Body&& body) const
    {
        return run(TransactionMode::IMMEDIATE, std::forward<Body>(body));
    }
    /// Same with a deferred transaction: one consistent snapshot for reads, no write lock taken up front.
    template <class Body>
    auto read(Body&& body) const
    {
        return run(TransactionMode::DEFERRED, std::forward<Body>(body));
    }

private:
    template <class Body>
    auto run(TransactionMode mode, Body&& body) const
    {
        Session session = open();
        session.begin(mode);
        using Result = std::invoke_result_t<Body&, Session&>;
        if constexpr (std::is_void_v<Result>) {
            std::invoke(body, session);
            session.commit();
        } else {
            Result result = std::invoke(body, session);
            session.commit();
            return result;
        }
    }

    friend class SharedTransactionScope;
    std::shared_ptr<ConnectionPool> m_pool;
};

/// Lends the write transaction open on `session` to every session the calling thread opens from `factory`'s pool
/// while the scope lives: their transactions become savepoints inside it, so many units of work, each with every read
/// and check it makes, are stored by the one commit of `session` or not at all, and each can be undone alone. Other
/// threads are not affected. One per thread at a time; it ends on the thread that began it, before `session` commits.
class SharedTransactionScope
{
public:
    /// Throws std::logic_error when `session` is not in a transaction or this thread already lends one.
    SharedTransactionScope(const SessionFactory& factory, Session& session);
    ~SharedTransactionScope();
    SharedTransactionScope(const SharedTransactionScope&) = delete;
    SharedTransactionScope& operator=(const SharedTransactionScope&) = delete;
};

} // namespace velmora::persistence
