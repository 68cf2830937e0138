#include "velmora/persistence/unit_of_work.h"

#include <stdexcept>
#include <utility>

namespace velmora::persistence {

SessionUnitOfWork::SessionUnitOfWork(SessionFactory factory)
    : m_factory(std::move(factory))
{}

SessionUnitOfWork::~SessionUnitOfWork()
{
    // Only ever a rollback: a unit left without exit never commits.
    if (m_session) {
        m_session->close();
    }
}

UnitOfWork& SessionUnitOfWork::enter()
{
    if (m_session) {
        throw std::logic_error("unit of work entered twice");
    }
    Session session = m_factory.open();
    session.begin(TransactionMode::IMMEDIATE);
    m_session.emplace(std::move(session));
    m_completed = false;
    return *this;
}

Session& SessionUnitOfWork::session()
{
    if (!m_session) {
        throw std::logic_error("unit of work used outside its scope");
    }
    return *m_session;
}

void SessionUnitOfWork::commit()
{
    Session& current = session();
    current.commit();
    m_completed = true;
    // Later work in the same scope gets a transaction of its own, which exit discards.
    current.begin(TransactionMode::DEFERRED);
}

void SessionUnitOfWork::rollback()
{
    Session& current = session();
    current.rollback();
    m_completed = true;
    current.begin(TransactionMode::DEFERRED);
}

void SessionUnitOfWork::exit(bool failing)
{
    if (!m_session) {
        return;
    }
    // Closing the session rolls back whatever is still open, also after a failed commit.
    std::optional<Session> session = std::move(m_session);
    m_session.reset();
    if (!failing && !m_completed) {
        m_completed = true;
        session->commit();
    }
    session->close();
}

UnitOfWorkFactory make_unit_of_work_factory(SessionFactory factory)
{
    return [factory = std::move(factory)]() -> std::unique_ptr<UnitOfWork> {
        return std::make_unique<SessionUnitOfWork>(factory);
    };
}

} // namespace velmora::persistence
