/*
 * Holds back the window's close until the session revocation has ended and the task runner has no
 * work left. The first request starts the revocation and stops the window's work; every request
 * then answers whether the window may close now. A refusal can show a notice naming the running
 * tasks. When the revocation finishes or the runner reports that it is ready, the close is
 * triggered again and the question is asked anew.
 */
#include "velmora/ui/shell/close_coordinator.h"

#include <any>
#include <utility>

#include <QLabel>
#include <QMetaObject>
#include <QStringList>
#include <QWidget>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/task_context.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

// The job id is tried before the category because it says more: the scheduled backup runs in
// category "backup" but is named as the scheduled one. A task found in neither table gets a
// general phrase.
QString task_description(const TaskSnapshot& task)
{
    static const std::pair<const char*, const char*> kJobs[] = {
        {kControlSyncJob, "la sincronización con la Central"},
        {kScheduledBackupJob, "la copia de seguridad programada"},
        {kManualBackupJob, "la copia de seguridad"},
        {kBackupRestoreJob, "la restauración de la copia de seguridad"},
        {kUpdateDownloadJob, "la descarga de la actualización"},
    };
    static const std::pair<const char*, const char*> kCategories[] = {
        {"synchronization", "la sincronización con la Central"},
        {"backup", "la copia de seguridad"},
        {"export", "una exportación"},
        {"query", "la carga de datos"},
        {"download", "una descarga"},
    };
    for (const auto& [key, words] : kJobs) {
        if (task.job_id == QLatin1String(key)) {
            return QString::fromUtf8(words);
        }
    }
    for (const auto& [category, words] : kCategories) {
        if (task.category == QLatin1String(category)) {
            return QString::fromUtf8(words);
        }
    }
    return QStringLiteral("una tarea en segundo plano");
}

} // namespace

// Equal descriptions are listed once, so two tasks known only by the category "query" give a
// single "la carga de datos". An empty list gets a general phrase, so the sentence stays complete.
QString close_notice_text(const std::vector<TaskSnapshot>& tasks)
{
    QStringList waiting;
    for (const TaskSnapshot& task : tasks) {
        const QString name = task_description(task);
        if (!waiting.contains(name)) {
            waiting << name;
        }
    }
    return QStringLiteral("Cerrando: el programa se cerrará cuando terminen las tareas en curso: %1.")
        .arg(waiting.isEmpty() ? QStringLiteral("tareas en segundo plano") : waiting.join(QStringLiteral(", ")));
}

CloseCoordinator::CloseCoordinator(QWidget& window, ManagedTaskRunner& runner, QLabel& notice, CloseSteps steps)
    : QObject(&window)
    , m_window(window)
    , m_runner(runner)
    , m_notice(notice)
    , m_steps(std::move(steps))
{
    // Direct, not through a scope: the window's scope is shut at the first close request and this must outlive it.
    connect(&m_runner, &ManagedTaskRunner::shutdown_ready, this, [this] {
        // The runner's signal counts only after a close request; otherwise it would close a window
        // nobody asked to close.
        if (m_closing) {
            close_again();
        }
    });
}

// Returns true when the window may close now. It is called once per close attempt, but the steps
// under `m_closing` run only the first time, and the flag is never reset.
bool CloseCoordinator::request_close(const std::string& session_token)
{
    if (!m_closing) {
        m_closing = true;
        // Without a token or a revoke step there is nothing to wait for, and the close depends on
        // the runner alone.
        if (!session_token.empty() && m_steps.revoke_session) {
            start_revocation(session_token);
        }
        if (m_steps.stop_work) {
            m_steps.stop_work();
        }
    }
    if (m_revocation) {
        // The close goes on when the revocation ends (or times out). Only other work is worth a notice: the
        // revocation itself takes a moment.
        if (m_runner.active_tasks_snapshot().size() > 1) {
            // The snapshot counts the revocation as well: a size of 1 means nothing else is
            // running, 2 means one other task.
            diagnostics::log_warning(kLogger, "window close deferred until managed tasks finish");
            show_notice();
        }
        return false;
    }
    // Reached only once no revocation is pending, so the runner is not shut down under it. The
    // zero wait keeps the UI thread from blocking; after a refusal, `shutdown_ready` brings the
    // next attempt.
    if (!m_runner.shutdown(0)) {
        diagnostics::log_warning(kLogger, "window close deferred until managed tasks finish");
        show_notice();
        return false;
    }
    return true;
}

void CloseCoordinator::start_revocation(const std::string& token)
{
    // The job gets its own copies of the revoke step and the token, so it does not reach back into
    // this object.
    const std::optional<QString> id = m_runner.start(
        QStringLiteral("session-revoke-on-close"),
        QStringLiteral("main_window_session"),
        QStringLiteral("service"),
        [revoke = m_steps.revoke_session, token](TaskContext&) -> std::any {
            revoke(token);
            return {};
        },
        kRevocationTimeoutMs);
    // `m_revocation` stays empty here, so a revocation that could not start does not hold up the
    // close.
    if (!id) {
        diagnostics::log_warning(kLogger, "main_window.session_revoke_not_started");
        return;
    }
    // Set before the handlers are connected, as they compare against it. The correlation id picks
    // out this one run among all the tasks the runner reports.
    m_revocation = *id;
    connect(&m_runner,
            &ManagedTaskRunner::task_failed,
            this,
            [this](const QString&, const QString& correlation_id, const application::ErrorInfo& error) {
                // A failure is only logged; the `task_finished` handler below is what carries the
                // close on.
                if (m_revocation && correlation_id == *m_revocation) {
                    diagnostics::log_warning(kLogger,
                                             "main_window.session_revoke_failed code=" + error.code +
                                                 " detail=" + error.technical_detail);
                }
            });
    connect(&m_runner, &ManagedTaskRunner::task_finished, this, [this](const QString&, const QString& correlation_id) {
        if (m_revocation && correlation_id == *m_revocation) {
            // Must be cleared before closing again: a `close_again` step may lead straight back
            // into `request_close`, which would refuse while the id is still set.
            m_revocation.reset();
            close_again();
        }
    });
}

void CloseCoordinator::show_notice()
{
    // Built from a fresh snapshot, so each refused attempt names the tasks still running at that
    // moment.
    m_notice.setText(close_notice_text(m_runner.active_tasks_snapshot()));
    m_notice.show();
}

void CloseCoordinator::close_again()
{
    // A given step replaces the queued close entirely and runs at once, inside the runner's
    // signal.
    if (m_steps.close_again) {
        m_steps.close_again();
        return;
    }
    // Queued: the runner is still inside its own event handling when it announces that it is ready.
    QMetaObject::invokeMethod(&m_window, &QWidget::close, Qt::QueuedConnection);
}

} // namespace velmora::ui
