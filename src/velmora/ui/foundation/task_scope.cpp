/*
 * Ties the jobs and signal callbacks of one owner name to a single lifetime. An open scope passes
 * that name to the runner when it starts or cancels a job and lists the connections it makes.
 * Shutdown, called directly or by the destructor, drops those connections and has the runner
 * cancel the owner's jobs. A closed scope can't be reopened.
 */
#include "velmora/ui/foundation/task_scope.h"

#include <stdexcept>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.tasks";

} // namespace

ManagedTaskScope::ManagedTaskScope(ManagedTaskRunner& runner, const QString& owner)
    : m_runner(&runner)
    , m_owner(owner.trimmed())
{
    // Checked after trimming, so a name of spaces alone is refused as well.
    if (m_owner.isEmpty()) {
        throw domain::ValueError("El scope de tareas requiere un propietario");
    }
}

ManagedTaskScope::~ManagedTaskScope()
{
    // An exception leaving a destructor would end the process, so a failed shutdown is only
    // logged.
    try {
        shutdown();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "task.scope_shutdown_failed", std::current_exception());
    }
}

std::optional<QString>
ManagedTaskScope::start(const QString& key, const QString& category, TaskOperation operation, int timeout_ms)
{
    // The QPointer turns null when the runner is destroyed first, which then counts as a closed
    // scope.
    if (!m_active || m_runner.isNull()) {
        return std::nullopt;
    }
    return m_runner->start(key, m_owner, category, std::move(operation), timeout_ms);
}

bool ManagedTaskScope::is_running(const QString& key) const
{
    return m_active && !m_runner.isNull() && m_runner->is_running(key);
}

bool ManagedTaskScope::cancel(const QString& key)
{
    return m_active && !m_runner.isNull() && m_runner->cancel(key, m_owner);
}

void ManagedTaskScope::shutdown()
{
    if (!m_active) {
        return;
    }
    // Set before the work below, so a repeated or nested call returns at once.
    m_active = false;
    for (auto connection = m_connections.rbegin(); connection != m_connections.rend(); ++connection) {
        // Disconnecting fails when the context object or the runner is already gone, which is
        // harmless here.
        if (!QObject::disconnect(connection->handle)) {
            diagnostics::log_debug(kLogger,
                                   "task.scope_connection_already_closed owner=" + m_owner.toStdString() +
                                       " callback=" + connection->callback.toStdString());
        }
    }
    m_connections.clear();
    // Comes after the disconnects, so signals emitted by the cancellation call none of this
    // scope's callbacks.
    const int cancelled = m_runner.isNull() ? 0 : m_runner->cancel_owner(m_owner);
    diagnostics::log_info(kLogger,
                          "task.scope_closed owner=" + m_owner.toStdString() +
                              " cancellation_requests=" + std::to_string(cancelled));
}

void ManagedTaskScope::require_open() const
{
    if (!m_active) {
        throw std::runtime_error("No se pueden conectar callbacks a un scope cerrado");
    }
}

void ManagedTaskScope::report_callback_failure(const QString& owner, const QString& callback, std::exception_ptr error)
{
    diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                               kLogger,
                               "task.scope_callback_failed owner=" + owner.toStdString() +
                                   " callback=" + callback.toStdString(),
                               error);
}

} // namespace velmora::ui
