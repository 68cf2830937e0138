#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <QMainWindow>
#include <QString>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/shell/permission_gates.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QLabel;
class QTabWidget;

namespace velmora::application {
class AppClock;
} // namespace velmora::application

namespace velmora::ui {

class ChangeCoalescer;
class CloseCoordinator;
class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
class PageHost;
class PageNavigation;
class ServiceJobs;
class SessionEnding;
class Sidebar;
class TopBar;
class UiPrompts;
class UserRights;
class WindowAppearance;

/// "{company} · Horalis · Beta {version}".
QString main_window_title(const QString& company);

/// What the window needs besides its services, all optional.
struct MainWindowOptions
{
    /// The boxes of the window; null means the real ones.
    UiPrompts* prompts = nullptr;
    /// Asks for the password before a sensitive section; empty means the plain "Acceso protegido" box.
    SensitivePasswordPrompt ask_password;
    /// The folder the user-interface folder is looked up under; empty means the configured base folder.
    std::filesystem::path ui_root_dir;
    /// The gear button's settings centre; nothing happens without it.
    std::function<void()> open_settings_centre;
    /// The development clock's dialog; the button exists only in development mode.
    std::function<void()> open_dev_clock;
    /// Forgets the remembered login at logout and throws when it cannot; empty means the central recovery service's.
    std::function<void()> clear_remembered_login;
    /// The company's name as the session opened with it (read in a start job); empty means the window reads it from
    /// the settings itself, as tests that build a window alone do.
    std::optional<std::string> company_name;
    /// Ends the program after a logout; empty means quitting the application.
    std::function<void()> quit_application;
};

/// The desktop client's window after sign-in: the workspace pages in one tab widget, reached through the sidebar
/// or (in "classic") the tab bar, the top bar with section header, zoom and settings, the permission gates, change
/// propagation, visual profiles and an orderly close that waits for background jobs. The window holds the frame and
/// wires its parts: `PageHost` (the pages), `UserRights` (the rights and sensitive sections), `PageNavigation`
/// (switching and the section header), `WindowAppearance` (the looks), `TopBarActions`, `SessionEnding` (logout and
/// what stops at close) and `CloseCoordinator` (when it may close). UI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    /// Authenticates `signed_in_user` in the session state and keeps its own copy; builds every page through
    /// `page_factory` and opens the dashboard. The services and the runner must outlive the window. Errors of the
    /// stored-settings reads and of page constructors propagate.
    MainWindow(const application::Services& services,
               ManagedTaskRunner& task_runner,
               const application::SignedInUser& signed_in_user,
               WorkspacePageFactory page_factory,
               MainWindowOptions options = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Members other views use by name.
    QTabWidget* tabs() const
    {
        return m_tabs;
    }
    ManagedTaskRunner& task_runner() const
    {
        return m_task_runner;
    }
    ManagedTaskScope& task_scope() const
    {
        return *m_task_scope;
    }
    ManagedViewLifecycle& view_lifecycle() const
    {
        return *m_lifecycle;
    }
    const application::Services& container() const
    {
        return m_services;
    }
    application::AppClock& app_clock() const;
    /// Who signed in; follows the own profile's and the session's changes.
    const application::SignedInUser& signed_in_user() const
    {
        return m_user;
    }
    /// The page, built now when it waited for its first show; null when the factory left it out.
    WorkspaceTab* page(WorkspacePage page) const;
    WorkspaceTab* dashboard_tab() const
    {
        return page(WorkspacePage::Dashboard);
    }
    WorkspaceTab* events_tab() const
    {
        return page(WorkspacePage::Events);
    }
    WorkspaceTab* results_tab() const
    {
        return page(WorkspacePage::Results);
    }
    WorkspaceTab* kiosk_tab() const
    {
        return page(WorkspacePage::Kiosk);
    }
    /// The page's position in `tabs`; -1 when absent.
    int page_index(WorkspacePage page) const;
    /// Which page sits where, which were built, loaded or marked for reload.
    PageHost& pages() const
    {
        return *m_page_host;
    }
    /// The signed-in user's rights, the gates they put and the sensitive sections.
    UserRights& rights() const
    {
        return *m_rights;
    }
    /// The page shown, the sidebar's rows and the section header.
    PageNavigation& navigation() const
    {
        return *m_navigation;
    }
    Sidebar* sidebar() const
    {
        return m_sidebar;
    }
    TopBar* top_bar() const
    {
        return m_top_bar;
    }
    QLabel* close_notice() const
    {
        return m_close_notice;
    }
    /// Profile, blend distance, sidebar collapse and zoom.
    WindowAppearance& appearance() const
    {
        return *m_appearance;
    }
    bool is_closing() const;
    const QString& company_display_name() const
    {
        return m_company_name;
    }
    /// Where change notices wait before the pages hear of them.
    ChangeCoalescer& change_coalescer() const
    {
        return *m_changes;
    }

    // Permission gates and sensitive sections (the rights' own, kept here for the pages and dialogs).
    bool has_permission(std::string_view permission_key) const;
    /// Reads the signed-in user's rights again in a job (see `UserRights`).
    void refresh_current_user_security_context();
    bool request_sensitive_section_access(const QString& section_label, const QString& permission_key);

    // Change propagation, called back by pages and dialogs.
    void on_structure_changed();
    void on_attendance_changed();
    /// Refreshes the page in the background when it is current, else marks it for reload when next shown.
    void refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter);
    void update_company_display_name(const QString& name);

    /// After a confirmation: forgets the remembered login, revokes the session ("USER_LOGOUT") and quits.
    void logout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_central_widget();
    void build_pages(WorkspacePageFactory& page_factory);

    application::Services m_services;
    ManagedTaskRunner& m_task_runner;
    MainWindowOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    application::SignedInUser m_user;
    std::unique_ptr<ManagedTaskScope> m_task_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    ManagedViewLifecycle* m_lifecycle = nullptr;

    Sidebar* m_sidebar = nullptr;
    TopBar* m_top_bar = nullptr;
    QLabel* m_close_notice = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::unique_ptr<PageHost> m_page_host;
    WindowAppearance* m_appearance = nullptr;
    UserRights* m_rights = nullptr;
    PageNavigation* m_navigation = nullptr;
    SessionEnding* m_session_ending = nullptr;

    QString m_company_name;
    CloseCoordinator* m_closer = nullptr;
    ChangeCoalescer* m_changes = nullptr;
};

} // namespace velmora::ui
