/*
 * Holds the signed-in user's permission map and turns it into enabled tabs, rights on pages and a
 * rebuilt sidebar. The map is filled directly at the start and through a job afterwards. A
 * finished job replaces the map first, then updates the session state, the gates and the header,
 * and emits the signal last, so its listeners find the new rights in place. Changes to the user's
 * record end in that same refresh, and results that arrive while the window closes are dropped.
 */
#include "velmora/ui/shell/user_rights.h"

#include <QTabWidget>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/shell/page_host.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

} // namespace

UserRights::UserRights(UserRightsParts parts, UserRightsHooks hooks, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_hooks(std::move(hooks))
{}

// An unset hook counts as not closing.
bool UserRights::closing() const
{
    return m_hooks.closing && m_hooks.closing();
}

// Reads on the calling thread and fills only the map and the session state; the tabs keep their
// state until apply_user_permissions_ui runs.
void UserRights::read_at_start()
{
    const std::optional<std::int64_t> user_id = signed_in_user_id(m_parts.user);
    if (!user_id) {
        m_permissions = PermissionMap();
        return;
    }
    m_permissions = PermissionMap(m_parts.auth.get_user_permissions(*user_id));
    m_parts.session_state.authenticate(m_parts.user.session_user());
}

void UserRights::refresh_current_user_security_context()
{
    const std::optional<std::int64_t> user_id = signed_in_user_id(m_parts.user);
    if (!user_id) {
        // With nobody signed in there is nothing to read: the empty map withdraws the earlier
        // rights at once, without a job.
        m_permissions = PermissionMap();
        apply_user_permissions_ui();
        Q_EMIT security_context_refreshed();
        return;
    }
    application::AuthService& auth = m_parts.auth;
    // The job gets the user id by value, so a later change of the user record cannot alter the
    // read under way.
    const bool started = m_parts.jobs.run(
        QStringLiteral("security-context"),
        [&auth, id = *user_id] { return auth.get_user_permissions(id); },
        [this](const domain::PermissionSet& permissions) {
            if (closing()) {
                return;
            }
            // Replaced before the gates are applied, because has_permission answers from this map.
            m_permissions = PermissionMap(permissions);
            m_parts.session_state.authenticate(m_parts.user.session_user());
            apply_user_permissions_ui();
            m_hooks.header_changed();
            Q_EMIT security_context_refreshed();
        },
        ServiceJobHandlers{[](const application::ErrorInfo& error) {
                               // A failed read leaves the previous map and gates in force.
                               diagnostics::log_warning(kLogger,
                                                        "main_window.security_context_failed: " + error.message);
                           },
                           [this] {
                               // The flag is cleared before the new call, so a change arriving
                               // during that second read can queue a third.
                               if (m_refresh_queued && !closing()) {
                                   m_refresh_queued = false;
                                   refresh_current_user_security_context();
                               }
                           }});
    // One read at a time: a second change while it runs is read again once it ends.
    if (!started && !closing()) {
        // The flag does not count: three changes during one read lead to a single further read,
        // which sees them all.
        m_refresh_queued = true;
    }
}

void UserRights::apply_user_permissions_ui()
{
    QTabWidget& tabs = m_parts.tabs;
    const int dashboard = m_parts.pages.index_of(WorkspacePage::Dashboard);
    for (const PageGate& gate : PAGE_GATES) {
        const int index = m_parts.pages.index_of(gate.page);
        // A negative index means the page has no tab to gate.
        if (index < 0) {
            continue;
        }
        const bool granted = has_permission(gate.permission);
        // Moved away first: disabling the current tab would otherwise let the tab bar pick any neighbour.
        if (!granted && tabs.currentIndex() == index && dashboard >= 0) {
            tabs.setCurrentIndex(dashboard);
        }
        tabs.setTabEnabled(index, granted);
    }
    // Rights inside the pages are handed out after the tab gates, whether or not a page's tab is
    // enabled.
    for (WorkspacePage page : ALL_WORKSPACE_PAGES) {
        apply_page_permissions(page);
    }
    m_hooks.sidebar_changed();
}

// Hands a page the rights it can take through its role interfaces. The values are copied into the
// callbacks, so the page gets a snapshot and must be called again after the map changes.
void UserRights::apply_page_permissions(WorkspacePage page)
{
    PageHost& pages = m_parts.pages;
    switch (page) {
    case WorkspacePage::Dashboard: {
        const bool costs = has_permission("view_dashboard_costs");
        const bool negotiation = has_permission("negotiate_overtime_alerts");
        pages.call_role<CostVisibilityPage>(page, [costs](CostVisibilityPage& tab) { tab.set_cost_visibility(costs); });
        pages.call_role<OvertimeNegotiationPage>(page, [negotiation](OvertimeNegotiationPage& tab) {
            tab.set_overtime_negotiation_permission(negotiation);
        });
        break;
    }
    case WorkspacePage::Results: {
        const bool costs = has_permission("view_dashboard_costs");
        pages.call_role<CostVisibilityPage>(page, [costs](CostVisibilityPage& tab) { tab.set_cost_visibility(costs); });
        break;
    }
    case WorkspacePage::Events:
    case WorkspacePage::Employees:
    case WorkspacePage::Schedules: {
        const WorkspacePermissions rights = workspace_permissions_for(page, m_permissions);
        pages.call_role<PermissionedPage>(page, [rights](PermissionedPage& tab) { tab.set_permissions(rights); });
        break;
    }
    // The remaining pages take no rights of their own here; the tab gate is what applies to them.
    default:
        break;
    }
}

// Bundles the window's parts with a password check tied to the current user id, then leaves the
// decision to the free function.
bool UserRights::request_sensitive_section_access(const QString& section_label, const QString& permission_key)
{
    const SensitiveAccessRequest request{
        &m_parts.window,
        m_parts.prompts,
        m_parts.auth,
        m_permissions,
        m_parts.user,
        m_parts.ask_password,
        password_check_job(m_parts.jobs, m_parts.auth, signed_in_user_id(m_parts.user)),
        [this] {
            m_parts.user.remembered_session = false;
        }};
    // The qualifier is needed: unqualified, the name would find this member instead of the free
    // function.
    return ui::request_sensitive_section_access(request, section_label, permission_key);
}

bool UserRights::request_settings_access()
{
    return request_sensitive_section_access(QString::fromLatin1(kSettingsSectionLabel),
                                            QString::fromLatin1(kSettingsAccessPermission));
}

void UserRights::apply_own_profile_change(const QString& username,
                                          const QString& full_name,
                                          const QString& gender,
                                          const QString& role)
{
    // An empty value means no change: a call with only the role filled in leaves username, full
    // name and gender as they were.
    const auto keep = [](std::string& field, const QString& value) {
        if (!value.isEmpty()) {
            field = value.toStdString();
        }
    };
    keep(m_parts.user.username, username);
    keep(m_parts.user.full_name, full_name);
    keep(m_parts.user.gender, gender);
    keep(m_parts.user.role, role);
    // The header shows the new name at once; rights follow when the read ends.
    m_hooks.header_changed();
    refresh_current_user_security_context();
}

void UserRights::forget_remembered_session()
{
    // Cleared on the record before the refresh, which hands that record to the session state.
    m_parts.user.remembered_session = false;
    refresh_current_user_security_context();
}

} // namespace velmora::ui
