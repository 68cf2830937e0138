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
class QTimer;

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
class ServiceJobs;
class Sidebar;
class TopBar;
class UiPrompts;
class WindowAppearance;
enum class ChangeKind;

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
/// propagation, visual profiles and an orderly close that waits for background jobs. UI thread only.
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
    /// The page shown; null when it is not built yet.
    WorkspaceTab* current_page() const;
    /// The page when it is built already; null otherwise, without building it.
    WorkspaceTab* built_page(WorkspacePage page) const;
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
    WorkspaceTab* settings_tab() const
    {
        return page(WorkspacePage::Settings);
    }
    /// The page's position in `tabs`; -1 when absent.
    int page_index(WorkspacePage page) const;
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
    const PermissionMap& permissions() const
    {
        return m_permissions;
    }
    /// Where change notices wait before the pages hear of them.
    ChangeCoalescer& change_coalescer() const
    {
        return *m_changes;
    }
    /// False until the page is first shown or asked for: only the start page is built with the window.
    bool is_page_built(WorkspacePage page) const;
    bool is_page_loaded(WorkspacePage page) const;
    bool is_page_dirty(WorkspacePage page) const;

    // Permission gates and sensitive sections.
    bool has_permission(std::string_view permission_key) const;
    /// Reads the signed-in user's rights again in a job, then applies them to pages, sidebar and header and emits
    /// `security_context_refreshed`; a call while a read runs is read again once it ends.
    void refresh_current_user_security_context();
    void apply_user_permissions_ui();
    /// The page's share of the rights (costs, negotiation, its actions); nothing for a page not built yet.
    void apply_page_permissions(WorkspacePage page);
    bool request_sensitive_section_access(const QString& section_label, const QString& permission_key);
    bool request_settings_access();

    // Change propagation, called back by pages and dialogs.
    void on_structure_changed();
    void on_attendance_changed();
    /// Refreshes the page in the background when it is current, else marks it for reload when next shown.
    void refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter);
    void refresh_all();
    void open_event_from_dashboard(std::int64_t event_id);
    void update_company_display_name(const QString& name);

    void update_top_header_for_tab(int index);
    /// After the signed-in user's own profile changed: the record takes the fields, then rights and header follow.
    void apply_own_profile_change(const QString& username,
                                  const QString& full_name,
                                  const QString& gender,
                                  const QString& role);
    /// After the signed-in user's password changed here: closing revokes the session.
    void forget_remembered_session();

    /// After a confirmation: forgets the remembered login, revokes the session ("USER_LOGOUT") and quits.
    void logout();

Q_SIGNALS:
    /// The rights read by `refresh_current_user_security_context` are applied.
    void security_context_refreshed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_central_widget();
    void build_pages(WorkspacePageFactory& page_factory);
    void open_dashboard_initially();
    /// The start's read of the rights, before the window is first drawn (laid out with them).
    void read_security_context_at_start();

    // Pages.
    void on_tab_changed(int index);
    void populate_sidebar_nav();
    /// A top-bar action: a failure is logged and shown in an "Error" box.
    void run_action(const char* name, const std::function<void()>& action);
    void handle_change(ChangeKind kind);

    // Closing.
    /// The close coordinator's first step: timers, background owners, pages and the task scope stop.
    void stop_work_for_close();
    void show_user_menu(const QPoint& global_position);

    application::Services m_services;
    ManagedTaskRunner& m_task_runner;
    MainWindowOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    SensitivePasswordPrompt m_ask_password;
    application::SignedInUser m_user;
    PermissionMap m_permissions;
    std::unique_ptr<ManagedTaskScope> m_task_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    ManagedViewLifecycle* m_lifecycle = nullptr;

    Sidebar* m_sidebar = nullptr;
    TopBar* m_top_bar = nullptr;
    QLabel* m_close_notice = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::unique_ptr<PageHost> m_page_host;
    WindowAppearance* m_appearance = nullptr;

    int m_last_non_settings_index = 0;
    bool m_settings_guard_busy = false;
    bool m_security_refresh_queued = false;

    QString m_company_name;
    CloseCoordinator* m_closer = nullptr;

    QTimer* m_greeting_timer = nullptr;
    ChangeCoalescer* m_changes = nullptr;
};

} // namespace velmora::ui
