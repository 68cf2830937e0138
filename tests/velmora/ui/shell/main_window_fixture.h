#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "gui_thread_guard.h"
#include "temp_dir.h"
#include "ui_recording_prompts.h"
#include "velmora/application/app_clock.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/domain/json.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::test {

/// A page that records every operation the window calls on it and offers what the real page of its kind offers; it
/// takes every role but the QR station's. `on_call` runs first and may throw to play a failing page.
class RecordingWorkspaceTab : public ui::WorkspaceTab,
                              public ui::PermissionedPage,
                              public ui::CostVisibilityPage,
                              public ui::OvertimeNegotiationPage,
                              public ui::ThemedPage,
                              public ui::ProfileChooserPage,
                              public ui::EventFocusPage,
                              public ui::EmployeeFilterPage
{
public:
    RecordingWorkspaceTab(ui::WorkspacePage page, std::set<ui::WorkspaceOperation> offers, QWidget* parent);

    /// What the real page of that kind offers.
    static std::set<ui::WorkspaceOperation> default_offers(ui::WorkspacePage page);

    bool offers(ui::WorkspaceOperation operation) const override;
    void refresh_data() override;
    void refresh_data_silently() override;
    void apply_zoom_layout(int zoom_percent) override;
    void shutdown() override;
    void set_permissions(const ui::WorkspacePermissions& permissions) override;
    void set_cost_visibility(bool visible) override;
    void set_overtime_negotiation_permission(bool allowed) override;
    void apply_theme_profile(const QString& profile) override;
    void focus_event(std::int64_t event_id) override;
    void refresh_employee_filter() override;
    void set_theme_profile(const QString& profile) override;

    /// Calls in order, as "name" or "name:argument".
    const QStringList& calls() const
    {
        return m_calls;
    }
    int count(const QString& name) const;
    void clear()
    {
        m_calls.clear();
    }

    ui::WorkspacePage page;
    std::set<ui::WorkspaceOperation> offered;
    std::function<void(const QString& call)> on_call;
    std::optional<ui::WorkspacePermissions> last_permissions;

private:
    void record(const QString& call);

    QStringList m_calls;
};

/// A real container over a temporary database, an administrator and the window under test built with recording
/// pages and recording prompts.
class MainWindowTest : public ::testing::Test
{
protected:
    /// Created with a trailing blank, which must be typed to open sensitive sections.
    static constexpr const char* kAdminPassword = "Ruta-Segura-2024 ";
    static constexpr const char* kUserPassword = "Clave-Operador-77";

    MainWindowTest();
    ~MainWindowTest() override;

    application::Services services() const
    {
        return m_container->services();
    }

    /// A user of the role whose permissions are the role's defaults overridden by `permissions`.
    std::int64_t create_user(const std::string& username,
                             const std::string& role,
                             const domain::PermissionSet& permissions = {},
                             const std::string& password = kUserPassword);
    /// Overrides some of the user's permissions, keeping the rest.
    void grant(std::int64_t user_id, const domain::PermissionSet& permissions);
    /// The typed user of a real login.
    application::SignedInUser sign_in(const std::string& username, const std::string& password, bool remember = false);
    /// Builds the window for the user; the previous one is closed first.
    ui::MainWindow& open_window(const application::SignedInUser& user, ui::MainWindowOptions options = {});
    ui::MainWindow& open_admin_window();
    /// Closes and destroys the window.
    void close_window();

    RecordingWorkspaceTab& page(ui::WorkspacePage page) const;
    void switch_to(ui::WorkspacePage page);
    std::string stored_setting(const std::string& key) const;
    void store_setting(const std::string& key, const std::string& value);

    TempDir m_temp;
    std::shared_ptr<application::AppClock> m_clock;
    std::unique_ptr<bootstrap::AppContainer> m_container;
    std::unique_ptr<ui::ManagedTaskRunner> m_runner;
    RecordingUiPrompts m_prompts;
    std::int64_t m_admin_id = 0;
    /// Builds a real page for the next window instead of a recording one; null keeps the recording page.
    std::function<ui::WorkspaceTab*(ui::WorkspacePage, const ui::WorkspacePageContext&, QWidget*)> m_real_page;
    /// Offers per page for the next window; a page missing here gets its default offers.
    std::function<std::set<ui::WorkspaceOperation>(ui::WorkspacePage)> m_offers;
    std::array<RecordingWorkspaceTab*, ui::kWorkspacePageCount> m_pages{};
    std::unique_ptr<ui::MainWindow> m_window;
    /// Armed once the fixture is set up: the window and its pages reach the services only from jobs.
    std::optional<GuiThreadGuard> m_gui_thread_guard;
};

} // namespace velmora::test
