#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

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
    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Connection& connection();
    bool is_open() const
    {
        return static_cast<bool>(m_connection);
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

    void begin(TransactionMode mode = TransactionMode::IMMEDIATE)
    {
        connection().begin(mode);
    }
    void commit()
    {
        connection().commit();
    }
    void rollback()
    {
        connection().rollback();
    }
    bool in_transaction();
    /// Rolls back what is still open and gives the connection back; later use throws. Never throws.
    void close() noexcept;

private:
    PooledConnection m_connection;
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

    std::shared_ptr<ConnectionPool> m_pool;
};

} // namespace velmora::persistence
