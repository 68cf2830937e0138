#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// One transaction over one session. `enter` opens it, `exit` ends it: an exception ending the scope rolls back,
/// a normal end commits unless `commit` or `rollback` was already called. `exit` never swallows an error.
class UnitOfWork
{
public:
    virtual ~UnitOfWork() = default;

    virtual UnitOfWork& enter() = 0;
    /// `failing`: an exception is ending the scope. A failing closing commit propagates; the session is closed in
    /// every case.
    virtual void exit(bool failing) = 0;
    /// Valid between `enter` and `exit`.
    virtual Session& session() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

/// A unit of work over a fresh session of the shared factory. Its transaction is IMMEDIATE: `enter` waits up to
/// kWriteLockBudget for another writer's lock (only the BEGIN is retried; a body never runs twice). Once `commit` or
/// `rollback` was called, anything done afterwards inside the scope is discarded at `exit`. The destructor only
/// ever rolls back.
class SessionUnitOfWork final : public UnitOfWork
{
public:
    explicit SessionUnitOfWork(SessionFactory factory);
    ~SessionUnitOfWork() override;
    SessionUnitOfWork(const SessionUnitOfWork&) = delete;
    SessionUnitOfWork& operator=(const SessionUnitOfWork&) = delete;

    UnitOfWork& enter() override;
    void exit(bool failing) override;
    Session& session() override;
    void commit() override;
    void rollback() override;

    bool completed() const
    {
        return m_completed;
    }

private:
    SessionFactory m_factory;
    std::optional<Session> m_session;
    bool m_completed = false;
};

/// Builds a new unit of work on every call; one unit serves exactly one transaction.
using UnitOfWorkFactory = std::function<std::unique_ptr<UnitOfWork>()>;

UnitOfWorkFactory make_unit_of_work_factory(SessionFactory factory);

/// Runs `body(UnitOfWork&)` in a new unit of work: commits on normal return, rolls back and rethrows on an
/// exception. A failing commit propagates. Returns what the body returns.
template <class Body>
auto run_in_unit_of_work(const UnitOfWorkFactory& factory, Body&& body)
{
    std::unique_ptr<UnitOfWork> unit = factory();
    unit->enter();
    using Result = std::invoke_result_t<Body&, UnitOfWork&>;
    if constexpr (std::is_void_v<Result>) {
        try {
            std::invoke(body, *unit);
        } catch (...) {
            unit->exit(true);
            throw;
        }
        unit->exit(false);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(std::invoke(body, *unit));
        } catch (...) {
            unit->exit(true);
            throw;
        }
        unit->exit(false);
        return std::move(*result);
    }
}

} // namespace velmora::persistence
