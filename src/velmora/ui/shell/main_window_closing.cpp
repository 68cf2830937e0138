// The main window's orderly close (deferred while jobs run) and the logout of the signed-in user.
#include <exception>
#include <string>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_context.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/shell/change_propagation.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/shell/update_offer_panel.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
// A revocation that hangs must not keep the window open for ever.
constexpr int kClosingRevocationTimeoutMs = 15000;

std::string session_token_of(const domain::Json& user)
{
    const auto found = user.find("session_token");
    if (found == user.end() || !found->is_string()) {
        return {};
    }
    return found->get<std::string>();
}

// What the user reads in the closing notice: the work in words, by its job or else by its kind.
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

bool remembered(const domain::Json& user)
{
    const auto found = user.find("remembered_session");
    return found != user.end() && domain::json_flag(*found);
}

} // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    try {
        if (!m_closing) {
            m_closing = true;
            if (auto* work = findChild<PeriodicCentralWork*>()) {
                work->shutdown();
            }
            if (auto* backups = findChild<BackupJobs*>()) {
                backups->shutdown();
            }
            m_services.session_state.begin_closing();
            const std::string token = session_token_of(m_current_user);
            if (!token.empty() && !remembered(m_current_user)) {
                start_closing_revocation(token);
            }
            m_zoom_requests->cancel();
            m_greeting_timer->stop();
            m_changes->stop();
            m_lifecycle->shutdown();
            for (WorkspacePage shut : {WorkspacePage::Dashboard,
                                       WorkspacePage::Events,
                                       WorkspacePage::Employees,
                                       WorkspacePage::Results,
                                       WorkspacePage::Audit,
                                       WorkspacePage::Kiosk,
                                       WorkspacePage::Update}) {
                call_page(shut, WorkspaceOperation::Shutdown, [](WorkspaceTab& tab) { tab.shutdown(); });
            }
            m_task_scope->shutdown();
        }
        if (m_closing_revocation) {
            // The session is revoked in a job of its own; the close goes on when it ends (or times out). Only other
            // work is worth a notice: the revocation itself takes a moment.
            if (m_task_runner.active_tasks_snapshot().size() > 1) {
                diagnostics::log_warning(kLogger, "window close deferred until managed tasks finish");
                show_close_notice();
            }
            event->ignore();
            return;
        }
        if (!m_task_runner.shutdown(0)) {
            diagnostics::log_warning(kLogger, "window close deferred until managed tasks finish");
            show_close_notice();
            event->ignore();
            return;
        }
        QApplication::setFont(zoom_base_font());
        m_services.session_state.mark_closed();
        event->accept();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.close_failed", std::current_exception());
        event->accept();
    }
}

void MainWindow::start_closing_revocation(const std::string& token)
{
    // Straight on the runner, not the window's scope: the scope is shut right after this and would cancel it.
    const std::optional<QString> id = m_task_runner.start(
        QStringLiteral("session-revoke-on-close"),
        QStringLiteral("main_window_session"),
        QStringLiteral("service"),
        [&auth = m_services.auth, token](TaskContext&) -> std::any {
            (void)auth.revoke_session(token, "APPLICATION_CLOSED");
            return {};
        },
        kClosingRevocationTimeoutMs);
    if (!id) {
        diagnostics::log_warning(kLogger, "main_window.session_revoke_not_started");
        return;
    }
    m_closing_revocation = *id;
    connect(&m_task_runner,
            &ManagedTaskRunner::task_failed,
            this,
            [this](const QString&, const QString& correlation_id, const application::ErrorInfo& error) {
                if (m_closing_revocation && correlation_id == *m_closing_revocation) {
                    diagnostics::log_warning(kLogger,
                                             "main_window.session_revoke_failed code=" + error.code +
                                                 " detail=" + error.technical_detail);
                }
            });
    connect(
        &m_task_runner, &ManagedTaskRunner::task_finished, this, [this](const QString&, const QString& correlation_id) {
            if (m_closing_revocation && correlation_id == *m_closing_revocation) {
                m_closing_revocation.reset();
                complete_deferred_close();
            }
        });
}

void MainWindow::show_close_notice()
{
    QStringList waiting;
    for (const TaskSnapshot& task : m_task_runner.active_tasks_snapshot()) {
        const QString name = task_description(task);
        if (!waiting.contains(name)) {
            waiting << name;
        }
    }
    m_close_notice->setText(
        QStringLiteral("Cerrando: el programa se cerrará cuando terminen las tareas en curso: %1.")
            .arg(waiting.isEmpty() ? QStringLiteral("tareas en segundo plano") : waiting.join(QStringLiteral(", "))));
    m_close_notice->show();
}

void MainWindow::complete_deferred_close()
{
    if (!m_closing) {
        return;
    }
    // Queued: the runner is still inside its own event handling when it announces that it is ready.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::show_user_menu(const QPoint& global_position)
{
    if (m_closing) {
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("userMenu"));
    QAction* logout_action = menu.addAction(QStringLiteral("Cerrar sesión"));
    if (menu.exec(global_position) == logout_action) {
        logout();
    }
}

void MainWindow::logout()
{
    if (m_closing) {
        return;
    }
    const auto answer = m_prompts->question(this,
                                            QStringLiteral("Cerrar sesión"),
                                            QStringLiteral("Se cerrará la sesión y el programa. Deseas continuar?"),
                                            QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // The remembered login lives on disk and the revocation in the database: both in one job.
    std::function<void()> clear_login = m_options.clear_remembered_login;
    if (!clear_login) {
        clear_login = [&recovery = m_services.central_recovery] {
            recovery.clear_remembered_login();
        };
    }
    (void)m_jobs->run(
        QStringLiteral("logout"),
        [&auth = m_services.auth, clear_login, token = session_token_of(m_current_user)] {
            clear_login();
            if (!token.empty()) {
                (void)auth.revoke_session(token, "USER_LOGOUT");
            }
        },
        [this] {
            m_current_user["session_token"] = "";
            m_user.session_token = std::string();
            if (m_options.quit_application) {
                m_options.quit_application();
            } else {
                QCoreApplication::quit();
            }
        },
        {.failed = [this](const application::ErrorInfo& error) {
            diagnostics::log_error(
                kLogger, "main_window.logout_failed code=" + error.code + " detail=" + error.technical_detail);
            m_prompts->warning(this,
                               QStringLiteral("Cerrar sesión"),
                               QStringLiteral("No fue posible cerrar la sesión de forma segura. Intente nuevamente."));
        }});
}

} // namespace velmora::ui
