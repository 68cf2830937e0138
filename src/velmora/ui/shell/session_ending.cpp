/*
 * Ends the window's session in two ways: a logout chosen from a menu, and the ordered stop of
 * background work when the window closes. The user card and the greeting both lead to the same
 * menu, which leads to the logout. The logout does its disk and database work in a job, whose
 * handlers then either empty the token and quit or report the failure. Menu and logout both ask
 * the closing hook first, so that hook must be set.
 */
#include "velmora/ui/shell/session_ending.h"

#include <string>
#include <utility>

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/shell/change_propagation.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/page_navigation.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

} // namespace

SessionEnding::SessionEnding(SessionEndingParts parts, SessionEndingHooks hooks, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_hooks(std::move(hooks))
{
    connect(&m_parts.sidebar, &Sidebar::user_card_menu_requested, this, &SessionEnding::show_user_menu);
    QLabel* title = m_parts.top_bar.title();
    // Without this policy the label does not emit the customContextMenuRequested signal connected
    // below.
    title->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(title, &QWidget::customContextMenuRequested, this, [this, title](const QPoint& position) {
        // Where the profile hides the user card, the greeting carries its menu.
        if (m_parts.sidebar.user_card()->isHidden()) {
            // The signal gives a position inside the label, while the menu opens at screen
            // coordinates.
            show_user_menu(title->mapToGlobal(position));
        }
    });
}

void SessionEnding::stop_work_for_close()
{
    // The owners are looked up by type at closing time, so a window that has no such child skips
    // the step.
    if (auto* work = m_parts.window.findChild<PeriodicCentralWork*>()) {
        work->shutdown();
    }
    if (auto* backups = m_parts.window.findChild<BackupJobs*>()) {
        backups->shutdown();
    }
    m_parts.services.session_state.begin_closing();
    m_parts.appearance.cancel_pending_zoom();
    m_parts.navigation.stop();
    m_parts.changes.stop();
    m_parts.lifecycle.shutdown();
    // A page never shown has nothing to stop, and none is built from here on: it would miss its shutdown.
    m_parts.pages.stop_building();
    for (WorkspacePage shut : {WorkspacePage::Dashboard,
                               WorkspacePage::Events,
                               WorkspacePage::Employees,
                               WorkspacePage::Results,
                               WorkspacePage::Audit,
                               WorkspacePage::Kiosk,
                               WorkspacePage::Update}) {
        m_parts.pages.call(shut, WorkspaceOperation::Shutdown, [](WorkspaceTab& tab) { tab.shutdown(); });
    }
    // Stopped after the pages, so their own shutdown runs while the scope has not yet been shut
    // down.
    m_parts.task_scope.shutdown();
}

void SessionEnding::show_user_menu(const QPoint& global_position)
{
    if (m_hooks.closing()) {
        return;
    }
    QMenu menu(&m_parts.window);
    menu.setObjectName(QStringLiteral("userMenu"));
    QAction* logout_action = menu.addAction(QStringLiteral("Cerrar sesión"));
    // Dismissing the menu returns null, which matches no action, so nothing happens.
    if (menu.exec(global_position) == logout_action) {
        logout();
    }
}

void SessionEnding::logout()
{
    // Asked again although the menu already did: the menu runs its own event loop, during which
    // the window may have begun to close, and logout can also be called directly.
    if (m_hooks.closing()) {
        return;
    }
    const auto answer =
        m_parts.prompts.question(&m_parts.window,
                                 QStringLiteral("Cerrar sesión"),
                                 QStringLiteral("Se cerrará la sesión y el programa. Deseas continuar?"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // The remembered login lives on disk and the revocation in the database: both in one job.
    std::function<void()> clear_login = m_hooks.clear_remembered_login;
    if (!clear_login) {
        // Captures the recovery service itself rather than this object, as the function runs
        // inside the job.
        clear_login = [&recovery = m_parts.services.central_recovery] {
            recovery.clear_remembered_login();
        };
    }
    // Copied before the job starts, so the job does not read the window's user record. A missing
    // token becomes an empty string, which skips the revocation.
    const std::string token = m_parts.user.session_token.value_or(std::string());
    (void)m_parts.jobs.run(
        QStringLiteral("logout"),
        [&auth = m_parts.services.auth, clear_login, token] {
            // Goes first and throws on failure: the session is then not revoked, the failure
            // handler runs and the user stays signed in.
            clear_login();
            if (!token.empty()) {
                (void)auth.revoke_session(token, "USER_LOGOUT");
            }
        },
        [this] {
            // Emptied only once the job has succeeded, and before quitting, so the record no
            // longer offers a revoked token.
            m_parts.user.session_token = std::string();
            if (m_hooks.quit_application) {
                m_hooks.quit_application();
            } else {
                QCoreApplication::quit();
            }
        },
        {.failed = [this](const application::ErrorInfo& error) {
            diagnostics::log_error(
                kLogger, "main_window.logout_failed code=" + error.code + " detail=" + error.technical_detail);
            // The token is left as it was and the program keeps running, so the user can choose
            // the logout again.
            m_parts.prompts.warning(
                &m_parts.window,
                QStringLiteral("Cerrar sesión"),
                QStringLiteral("No fue posible cerrar la sesión de forma segura. Intente nuevamente."));
        }});
}

} // namespace velmora::ui
