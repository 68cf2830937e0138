// The main window's side of its close (what stops; the coordinator decides when it may close) and the logout.
#include <exception>
#include <string>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/shell/change_propagation.h"
#include "velmora/ui/shell/close_coordinator.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

std::string session_token_of(const application::SignedInUser& user)
{
    return user.session_token.value_or(std::string());
}

} // namespace

void MainWindow::closeEvent(QCloseEvent* event)
{
    try {
        // A remembered session outlives the window; any other is revoked as it closes.
        const std::string token = m_user.remembered_session ? std::string() : session_token_of(m_user);
        if (!m_closer->request_close(token)) {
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

void MainWindow::stop_work_for_close()
{
    if (auto* work = findChild<PeriodicCentralWork*>()) {
        work->shutdown();
    }
    if (auto* backups = findChild<BackupJobs*>()) {
        backups->shutdown();
    }
    m_services.session_state.begin_closing();
    m_appearance->cancel_pending_zoom();
    m_greeting_timer->stop();
    m_changes->stop();
    m_lifecycle->shutdown();
    // A page never shown has nothing to stop, and none is built from here on: it would miss its shutdown.
    m_page_host->stop_building();
    for (WorkspacePage shut : {WorkspacePage::Dashboard,
                               WorkspacePage::Events,
                               WorkspacePage::Employees,
                               WorkspacePage::Results,
                               WorkspacePage::Audit,
                               WorkspacePage::Kiosk,
                               WorkspacePage::Update}) {
        m_page_host->call(shut, WorkspaceOperation::Shutdown, [](WorkspaceTab& tab) { tab.shutdown(); });
    }
    m_task_scope->shutdown();
}

void MainWindow::show_user_menu(const QPoint& global_position)
{
    if (is_closing()) {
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
    if (is_closing()) {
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
        [&auth = m_services.auth, clear_login, token = session_token_of(m_user)] {
            clear_login();
            if (!token.empty()) {
                (void)auth.revoke_session(token, "USER_LOGOUT");
            }
        },
        [this] {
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
