#include "velmora/persistence/session.h"

#include <stdexcept>
#include <utility>

#include "velmora/persistence/database_runtime.h"

namespace velmora::persistence {

namespace {

// The write transaction this thread lends to the sessions it opens from one pool (SharedWriteTransaction).
struct SharedTransaction
{
    const ConnectionPool* pool = nullptr;
    Connection* connection = nullptr;
    // Names every savepoint apart, so a rollback always reaches the savepoint its session opened.
    std::uint64_t savepoints = 0;
};

thread_local SharedTransaction t_shared;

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
    std::string name = "shared_unit_" + std::to_string(++t_shared.savepoints);
    m_shared->execute("SAVEPOINT " + name);
    m_savepoints.push_back(std::move(name));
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
    m_shared->execute("RELEASE " + m_savepoints.back());
    m_savepoints.pop_back();
}

void Session::rollback()
{
    if (m_shared == nullptr) {
        connection().rollback();
        return;
    }
    if (!m_savepoints.empty()) {
        const std::string name = std::move(m_savepoints.back());
        m_savepoints.pop_back();
        m_shared->execute("ROLLBACK TO " + name);
        m_shared->execute("RELEASE " + name);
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
