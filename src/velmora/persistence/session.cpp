#include "velmora/persistence/session.h"

#include <stdexcept>
#include <utility>

#include "velmora/persistence/database_runtime.h"

namespace velmora::persistence {

Session::Session(PooledConnection connection)
    : m_connection(std::move(connection))
{}

Session::~Session()
{
    close();
}

Connection& Session::connection()
{
    if (!m_connection) {
        throw std::logic_error("session used after close");
    }
    return *m_connection;
}

bool Session::in_transaction()
{
    return m_connection && m_connection->in_transaction();
}

void Session::close() noexcept
{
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
    return Session(m_pool->checkout());
}

} // namespace velmora::persistence
