#include "velmora/persistence/session.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/persistence/database_runtime.h"

namespace velmora::persistence {

namespace {

// The write transaction this thread lends to the sessions it opens from one pool (SharedWriteTransaction).
struct SharedTransaction
{
    const ConnectionPool* pool = nullptr;
    Connection* connection = nullptr;
    // Savepoints open now. Each is named by its depth: units nest strictly, so a name is unique among the open ones
    // and a rollback reaches the savepoint its session opened, while the few names recur and their statements stay
    // compiled on the connection.
    std::size_t depth = 0;
};

thread_local SharedTransaction t_shared;

std::string savepoint_sql(std::string_view verb, std::size_t depth)
{
    std::string sql(verb);
    sql += " shared_unit_";
    sql += std::to_string(depth);
    return sql;
}

} // namespace

Session::Session(PooledConnection connection)
    : m_connection(std::move(connection))
{}

Session::Session(Connection& shared)
    : m_shared(&shared)
{}

Session::~Session()
{
    close();
}

Session::Session(Session&& other) noexcept
    : m_connection(std::move(other.m_connection))
    , m_shared(std::exchange(other.m_shared, nullptr))
    , m_savepoints(std::move(other.m_savepoints))
{
    other.m_savepoints.clear();
}

Session& Session::operator=(Session&& other) noexcept
{
    if (this != &other) {
        close();
        m_connection = std::move(other.m_connection);
        m_shared = std::exchange(other.m_shared, nullptr);
        m_savepoints = std::move(other.m_savepoints);
        other.m_savepoints.clear();
    }
    return *this;
}

Connection& Session::connection()
{
    if (m_shared != nullptr) {
        return *m_shared;
    }
    if (!m_connection) {
        throw std::logic_error("session used after close");
    }
    return *m_connection;
}

void Session::begin(TransactionMode mode, std::chrono::milliseconds write_lock_budget)
{
    if (m_shared == nullptr) {
        connection().begin(mode, write_lock_budget);
        return;
    }
    if (!m_shared->in_transaction()) {
        // SQLite ended the shared transaction itself (disk full, I/O error): a savepoint now would start and commit
        // a transaction of its own.
        throw std::runtime_error("the shared write transaction was lost");
    }
    const std::size_t depth = t_shared.depth + 1;
    m_shared->execute(savepoint_sql("SAVEPOINT", depth));
    t_shared.depth = depth;
    m_savepoints.push_back(depth);
}

void Session::commit()
{
    if (m_shared == nullptr) {
        connection().commit();
        return;
    }
    if (m_savepoints.empty()) {
        throw std::logic_error("commit without a transaction");
    }
    const std::size_t depth = m_savepoints.back();
    m_shared->execute(savepoint_sql("RELEASE", depth));
    m_savepoints.pop_back();
    // Releasing a savepoint releases those opened after it too.
    t_shared.depth = depth - 1;
}

void Session::rollback()
{
    if (m_shared == nullptr) {
        connection().rollback();
        return;
    }
    if (!m_savepoints.empty()) {
        const std::size_t depth = m_savepoints.back();
        m_savepoints.pop_back();
        t_shared.depth = depth - 1;
        m_shared->execute(savepoint_sql("ROLLBACK TO", depth));
        m_shared->execute(savepoint_sql("RELEASE", depth));
    }
}

void Session::undo_savepoint()
{
    try {
        rollback();
    } catch (...) {
        // SQLite ended the shared transaction itself (disk full, I/O error): its owner's commit fails.
        m_savepoints.clear();
    }
}

bool Session::in_transaction()
{
    if (m_shared != nullptr) {
        return !m_savepoints.empty();
    }
    return m_connection && m_connection->in_transaction();
}

void Session::close() noexcept
{
    if (m_shared != nullptr) {
        while (!m_savepoints.empty()) {
            undo_savepoint();
        }
        m_shared = nullptr;
        return;
    }
    if (m_connection) {
        m_connection->rollback_quietly();
        m_connection.release();
    }
}

SessionFactory::SessionFactory(std::shared_ptr<ConnectionPool> pool)
    : m_pool(std::move(pool))
{}

Session SessionFactory::open() const
{
    if (!m_pool) {
        throw std::runtime_error(kRuntimeNotStartedMessage);
    }
    if (t_shared.connection != nullptr && t_shared.pool == m_pool.get()) {
        return Session(*t_shared.connection);
    }
    return Session(m_pool->checkout());
}

SharedTransactionScope::SharedTransactionScope(const SessionFactory& factory, Session& session)
{
    if (t_shared.connection != nullptr) {
        throw std::logic_error("this thread already lends a write transaction");
    }
    if (!session.in_transaction() || !factory.m_pool) {
        throw std::logic_error("only an open transaction can be lent");
    }
    t_shared.pool = factory.m_pool.get();
    t_shared.connection = &session.connection();
}

SharedTransactionScope::~SharedTransactionScope()
{
    t_shared = SharedTransaction{};
}

} // namespace velmora::persistence
