#pragma once

#include <functional>
#include <string_view>

#include <QObject>
#include <QString>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/shell/permission_gates.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QTabWidget;
class QWidget;

namespace velmora::application {
class ApplicationSessionState;
class AuthService;
} // namespace velmora::application

namespace velmora::ui {

class PageHost;
class ServiceJobs;
class UiPrompts;

/// What the rights work on. All must outlive them.
struct UserRightsParts
{
    /// The boxes' parent.
    QWidget& window;
    application::AuthService& auth;
    application::ApplicationSessionState& session_state;
    /// The window's record of who signed in: the own profile's changes land in it.
    application::SignedInUser& user;
    UiPrompts& prompts;
    ServiceJobs& jobs;
    QTabWidget& tabs;
    PageHost& pages;
    /// Asks for the password before a sensitive section.
    SensitivePasswordPrompt ask_password;
};

/// What the rights ask of the window they serve.
struct UserRightsHooks
{
    /// True once the window closes: a read that ends then changes nothing.
    std::function<bool()> closing;
    /// The sidebar lists again the pages the rights open.
    std::function<void()> sidebar_changed;
    /// The header of the current page is written again.
    std::function<void()> header_changed;
};

/// The signed-in user's rights in the window: the permission map (read at the start, read again in a job after a
/// change of the user's own profile or password), the gates it puts on tabs, pages and sidebar, and the sensitive
/// sections' password check. UI thread only.
class UserRights : public QObject
{
    Q_OBJECT

public:
    UserRights(UserRightsParts parts, UserRightsHooks hooks, QObject* parent = nullptr);

    bool has_permission(std::string_view permission_key) const
    {
        return m_permissions.has(permission_key);
    }
    const PermissionMap& permissions() const
    {
        return m_permissions;
    }

    /// The start's read, before the window is first drawn (laid out with the rights); no signal.
    void read_at_start();
    /// Reads the signed-in user's rights again in a job, then applies them to pages, sidebar and header and emits
    /// `security_context_refreshed`; a call while a read runs is read again once it ends.
    void refresh_current_user_security_context();
    /// The page gates on the tabs (moving off a page that closes), every page's share, then the sidebar.
    void apply_user_permissions_ui();
    /// The page's share of the rights (costs, negotiation, its actions); nothing for a page not built yet.
    void apply_page_permissions(WorkspacePage page);
    bool request_sensitive_section_access(const QString& section_label, const QString& permission_key);
    bool request_settings_access();

    /// After the signed-in user's own profile changed: the record takes the fields, then rights and header follow.
    void apply_own_profile_change(const QString& username,
                                  const QString& full_name,
                                  const QString& gender,
                                  const QString& role);
    /// After the signed-in user's password changed here: closing revokes the session.
    void forget_remembered_session();

Q_SIGNALS:
    /// The rights read by `refresh_current_user_security_context` are applied.
    void security_context_refreshed();

private:
    bool closing() const;

    UserRightsParts m_parts;
    UserRightsHooks m_hooks;
    PermissionMap m_permissions;
    bool m_refresh_queued = false;
};

} // namespace velmora::ui
