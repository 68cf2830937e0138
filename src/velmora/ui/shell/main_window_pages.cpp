// The main window's pages: switching, lazy loading, guarded calls, permission gates and change propagation.
#include <exception>
#include <string>

#include <QTabWidget>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/shell/change_propagation.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

} // namespace

// Settings is the one page that needs a granted access request before it is shown. Any other index
// is stored as the place to return to if a later request is refused.
void MainWindow::on_tab_changed(int index)
{
    // Moving the tab back below can bring control here again before the outer call ends. The flag
    // makes that nested call do nothing, so the outer one alone updates the header and sidebar.
    if (m_settings_guard_busy) {
        return;
    }
    if (m_page_host->page_at(index) == WorkspacePage::Settings) {
        if (!request_settings_access()) {
            m_settings_guard_busy = true;
            // With tab 2 open, a refused move to Settings goes back to 2. The header and sidebar
            // then read currentIndex(), because index still names Settings.
            m_tabs->setCurrentIndex(m_last_non_settings_index);
            m_settings_guard_busy = false;
            update_top_header_for_tab(m_tabs->currentIndex());
            m_appearance->sync_sidebar_selection(m_tabs->currentIndex());
            return;
        }
    } else {
        m_last_non_settings_index = index;
    }
    update_top_header_for_tab(index);
    m_appearance->sync_sidebar_selection(index);
    // The page host refreshes a page on its first showing or when it is marked dirty, so returning
    // to an up-to-date page costs no read.
    m_page_host->ensure_loaded(index);
}

// Rebuilds the rows from SIDEBAR_ROWS, keeping their order. Each row carries its page's tab index,
// so a page without a tab gets no row.
void MainWindow::populate_sidebar_nav()
{
    std::vector<SidebarRow> rows;
    for (const SidebarRowSpec& spec : SIDEBAR_ROWS) {
        const int index = page_index(spec.page);
        if (index < 0) {
            continue;
        }
        // A null permission marks a row shown to everyone.
        if (spec.permission != nullptr && !has_permission(spec.permission)) {
            continue;
        }
        rows.push_back({QString::fromUtf8(spec.label), QString::fromLatin1(spec.icon), spec.fallback, index});
    }
    // A failed rebuild is logged and goes no further, so the selection is still synced below and a
    // permission refresh that called this can finish.
    try {
        (void)m_sidebar->set_rows(rows);
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.sidebar_rebuild_failed", std::current_exception());
    }
    m_appearance->sync_sidebar_selection(m_tabs->currentIndex());
}

// Answers from the map read last, without asking the service, so a change of rights shows here
// once a refresh has replaced the map.
bool MainWindow::has_permission(std::string_view permission_key) const
{
    return m_permissions.has(permission_key);
}

// Reads the rights directly and waits for the answer, unlike the later refresh, which runs as a
// job. It fills the map and session state but touches no widget and emits no signal. With no
// signed-in user the map is empty and the session state is left alone.
void MainWindow::read_security_context_at_start()
{
    const std::optional<std::int64_t> user_id = signed_in_user_id(m_user);
    if (!user_id) {
        m_permissions = PermissionMap();
        return;
    }
    m_permissions = PermissionMap(m_services.auth.get_user_permissions(*user_id));
    m_services.session_state.authenticate(m_user.session_user());
}

// Reads the rights again as a job and applies them when the answer comes. Until then, and after a
// failed read, the previous map stays in force. With no signed-in user there is nothing to read,
// so the empty map is applied at once.
void MainWindow::refresh_current_user_security_context()
{
    const std::optional<std::int64_t> user_id = signed_in_user_id(m_user);
    if (!user_id) {
        m_permissions = PermissionMap();
        apply_user_permissions_ui();
        Q_EMIT security_context_refreshed();
        return;
    }
    application::AuthService& auth = m_services.auth;
    // The work captures the service and a copy of the id, not the window, so a later change to
    // m_user cannot alter a read already under way.
    const bool started = m_jobs->run(
        QStringLiteral("security-context"),
        [&auth, id = *user_id] { return auth.get_user_permissions(id); },
        [this](const domain::PermissionSet& permissions) {
            // The window may have started closing while the read ran; the answer is then dropped
            // before it touches pages or session state.
            if (is_closing()) {
                return;
            }
            // The map is replaced first because the calls below read it through has_permission.
            // The signal goes last, so its receivers find the new rights already applied.
            m_permissions = PermissionMap(permissions);
            m_services.session_state.authenticate(m_user.session_user());
            apply_user_permissions_ui();
            update_top_header_for_tab(m_tabs->currentIndex());
            Q_EMIT security_context_refreshed();
        },
        ServiceJobHandlers{[](const application::ErrorInfo& error) {
                               diagnostics::log_warning(kLogger,
                                                        "main_window.security_context_failed: " + error.message);
                           },
                           [this] {
                               // The flag is cleared before the new read, since that call sets it
                               // again if it cannot start. Being a single flag, it turns three
                               // requests made during one read into one further read.
                               if (m_security_refresh_queued && !is_closing()) {
                                   m_security_refresh_queued = false;
                                   refresh_current_user_security_context();
                               }
                           }});
    // One read at a time: a second change while it runs is read again once it ends.
    if (!started && !is_closing()) {
        m_security_refresh_queued = true;
    }
}

// Applies the current map to the tabs, then the pages, then the sidebar. The sidebar comes last
// because it ends by selecting the current tab, which the gate loop may have moved.
void MainWindow::apply_user_permissions_ui()
{
    const int dashboard = page_index(WorkspacePage::Dashboard);
    for (const PageGate& gate : PAGE_GATES) {
        const int index = page_index(gate.page);
        if (index < 0) {
            continue;
        }
        const bool granted = has_permission(gate.permission);
        // Moved away first: disabling the current tab would otherwise let the tab bar pick any neighbour.
        if (!granted && m_tabs->currentIndex() == index && dashboard >= 0) {
            m_tabs->setCurrentIndex(dashboard);
        }
        m_tabs->setTabEnabled(index, granted);
    }
    for (WorkspacePage page : ALL_WORKSPACE_PAGES) {
        apply_page_permissions(page);
    }
    populate_sidebar_nav();
}

// Passes a page the rights it acts on itself, beyond whether its tab is enabled. Pages in the
// default case receive nothing here.
void MainWindow::apply_page_permissions(WorkspacePage page)
{
    switch (page) {
    case WorkspacePage::Dashboard: {
        const bool costs = has_permission("view_dashboard_costs");
        const bool negotiation = has_permission("negotiate_overtime_alerts");
        m_page_host->call_role<CostVisibilityPage>(page,
                                                   [costs](CostVisibilityPage& tab) { tab.set_cost_visibility(costs); });
        m_page_host->call_role<OvertimeNegotiationPage>(page, [negotiation](OvertimeNegotiationPage& tab) {
            tab.set_overtime_negotiation_permission(negotiation);
        });
        break;
    }
    case WorkspacePage::Results: {
        const bool costs = has_permission("view_dashboard_costs");
        m_page_host->call_role<CostVisibilityPage>(page,
                                                   [costs](CostVisibilityPage& tab) { tab.set_cost_visibility(costs); });
        break;
    }
    case WorkspacePage::Events:
    case WorkspacePage::Employees:
    case WorkspacePage::Schedules: {
        // Worked out once from the current map and captured by value, so the page receives a
        // snapshot and needs a new call after the rights change.
        const WorkspacePermissions rights = workspace_permissions_for(page, m_permissions);
        m_page_host->call_role<PermissionedPage>(page,
                                                 [rights](PermissionedPage& tab) { tab.set_permissions(rights); });
        break;
    }
    default:
        break;
    }
}

bool MainWindow::request_sensitive_section_access(const QString& section_label, const QString& permission_key)
{
    const SensitiveAccessRequest request{this,
                                         *m_prompts,
                                         m_services.auth,
                                         m_permissions,
                                         m_user,
                                         m_ask_password,
                                         password_check_job(*m_jobs, m_services.auth, signed_in_user_id(m_user)),
                                         [this] {
                                             // Once this is cleared, closeEvent passes the session
                                             // token to the close coordinator instead of an empty
                                             // string.
                                             m_user.remembered_session = false;
                                         }};
    // The ui:: prefix is needed: without it the name finds this member function, which hides the
    // free function and does not take these arguments.
    return ui::request_sensitive_section_access(request, section_label, permission_key);
}

void MainWindow::apply_own_profile_change(const QString& username,
                                          const QString& full_name,
                                          const QString& gender,
                                          const QString& role)
{
    // An empty value means unchanged: a new full name with an empty gender replaces the name and
    // keeps the stored gender.
    const auto keep = [](std::string& field, const QString& value) {
        if (!value.isEmpty()) {
            field = value.toStdString();
        }
    };
    keep(m_user.username, username);
    keep(m_user.full_name, full_name);
    keep(m_user.gender, gender);
    keep(m_user.role, role);
    // The header shows the new name at once; rights follow when the read ends.
    update_top_header_for_tab(m_tabs->currentIndex());
    refresh_current_user_security_context();
}

// The session then counts as one to revoke when the window closes.
void MainWindow::forget_remembered_session()
{
    m_user.remembered_session = false;
    refresh_current_user_security_context();
}

bool MainWindow::request_settings_access()
{
    return request_sensitive_section_access(QString::fromLatin1(kSettingsSectionLabel),
                                            QString::fromLatin1(kSettingsAccessPermission));
}

void MainWindow::on_structure_changed()
{
    m_changes->notify(ChangeKind::Structure);
}

void MainWindow::on_attendance_changed()
{
    m_changes->notify(ChangeKind::Attendance);
}

// Updates the pages that pages_concerned_by names for this kind of change. The one in sight
// refreshes now and the others are marked dirty until shown.
void MainWindow::handle_change(ChangeKind kind)
{
    if (is_closing()) {
        return;
    }
    for (WorkspacePage page : pages_concerned_by(kind)) {
        refresh_or_mark_dirty(page, page == WorkspacePage::Results);
    }
}

void MainWindow::refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter)
{
    m_page_host->refresh_or_mark_dirty(page, refresh_results_filter);
}

// Update and Kiosk are not in this list. The true flag matters for Results alone, where it also
// reloads the employee filter.
void MainWindow::refresh_all()
{
    for (WorkspacePage page : {WorkspacePage::Dashboard,
                               WorkspacePage::Events,
                               WorkspacePage::Employees,
                               WorkspacePage::Schedules,
                               WorkspacePage::Results,
                               WorkspacePage::Audit,
                               WorkspacePage::Settings}) {
        refresh_or_mark_dirty(page, true);
    }
}

void MainWindow::open_event_from_dashboard(std::int64_t event_id)
{
    try {
        const int events = page_index(WorkspacePage::Events);
        if (events < 0) {
            return;
        }
        // The tab is switched before the page is asked for. If the page does not offer
        // EventFocusPage, the user still lands on the events tab, with no event focused.
        m_tabs->setCurrentIndex(events);
        if (auto* tab = page_role<EventFocusPage>(page(WorkspacePage::Events))) {
            tab->focus_event(event_id);
        }
    } catch (...) {
        // Kept in a variable because both the log entry and the message to the user need it.
        const std::exception_ptr error = std::current_exception();
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "main_window.open_event_failed event_id=" + std::to_string(event_id),
                                   error);
        m_prompts->critical(
            this,
            QStringLiteral("Error"),
            QStringLiteral("No se pudo abrir la marcación #%1.\n%2").arg(event_id).arg(error_text(error)));
    }
}

void MainWindow::update_company_display_name(const QString& name)
{
    // simplified() trims the ends and joins inner runs of spaces, so "  Norte   Sur " becomes
    // "Norte Sur". A blank name falls back to "Empresa", and the same cleaned text goes to the
    // session state, top bar and window title.
    QString clean = name.simplified();
    if (clean.isEmpty()) {
        clean = QStringLiteral("Empresa");
    }
    m_company_name = clean;
    m_services.session_state.set_company(clean.toStdString());
    m_top_bar->set_company_name(clean, QStringLiteral("Empresa configurada en este cliente: %1").arg(clean));
    setWindowTitle(main_window_title(clean));
}

} // namespace velmora::ui
