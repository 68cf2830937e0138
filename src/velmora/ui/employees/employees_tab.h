#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/application/presenters/employee_directory_presenter.h"
#include "velmora/application/services/people/employee_editing.h"
#include "velmora/ui/common/paged_list_driver.h"
#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/employees/employee_form_flows.h"
#include "velmora/ui/employees/employee_leave_dialog.h"
#include "velmora/ui/employees/employee_rows.h"
#include "velmora/ui/employees/mobile_activation_flow.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace velmora::application {
class ApplicationSessionState;
class EmployeeLeaveService;
class MobileAccountActivation;
class ScheduleService;
class SettingsService;
} // namespace velmora::application

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
class PageControls;
class ServiceJobs;
class TableActionsDelegate;
class UiPrompts;

/// The services the employees page stores through.
struct EmployeesTabServices
{
    application::EmployeeService& employees;
    application::AssignmentService& assignments;
    application::ScheduleService& schedules;
    application::SettingsService& settings;
    application::EmployeeLeaveService& leaves;
    /// Without it the rows offer no mobile activation.
    application::MobileAccountActivation* mobile_activation = nullptr;
};

struct EmployeesTabOptions
{
    /// Loads the first page at the end of construction.
    bool autoload = true;
    /// Required: every service call runs as one of its jobs.
    ManagedTaskRunner* task_runner = nullptr;
    /// Remembers the employee dialog's start date; the tab keeps its own when null.
    application::ApplicationSessionState* session_state = nullptr;
    /// The boxes; the real ones when null.
    UiPrompts* prompts = nullptr;
    /// "Today" of the dialogs and the directory; the application clock when null.
    const support::Clock* clock = nullptr;
    /// The signed-in user, actor of every change.
    std::optional<std::int64_t> actor_user_id;
    /// Called after every change made from the tab.
    std::function<void()> on_data_changed;
    /// Called with a marking the calendar handed back.
    std::function<void(std::int64_t)> on_open_event_requested;
    /// Opens the employee's monthly calendar (the owner is the tab) and hands the third argument a marking picked there;
    /// without it the action says the calendar is not available.
    std::function<void(const application::EmployeeDirectoryRow&, QWidget*, std::function<void(std::int64_t)>)>
        open_calendar;
    /// Run a dialog modally and answer its result; `exec` when empty. Tests fill the forms here.
    std::function<int(EmployeeDialog&)> run_employee_dialog;
    std::function<int(EmployeeLeaveDialog&)> run_leave_dialog;
    MobileActivationFlow::RunDialog run_code_dialog;
};

/// The employees workspace: a paged directory of every employee, active ones first, with creation and edition
/// through the employee dialog, and per row the monthly calendar, leave registration, the mobile activation code,
/// activation and deletion. Every service call runs as a job; its answer is applied on the UI thread.
class EmployeesTab : public WorkspaceTab, public PermissionedPage
{
    Q_OBJECT

public:
    static constexpr int kNameColumn = 2;
    static constexpr int kPositionColumn = 4;
    static constexpr int kScheduleColumn = 5;
    static constexpr int kValidityColumn = 6;
    static constexpr int kActionColumn = 8;
    /// The widest a name and a job title grow for their texts, in average characters; longer ones are elided.
    static constexpr int kNameCapCharacters = 48;
    static constexpr int kPositionCapCharacters = 40;
    /// The job title keeps its first characters while the name takes the room.
    static constexpr int kPositionFloorCharacters = 14;
    static constexpr int kSearchDelayMs = 220;

    /// Throws std::invalid_argument without a task runner.
    EmployeesTab(EmployeesTabServices services, EmployeesTabOptions options, QWidget* parent = nullptr);
    ~EmployeesTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void apply_zoom_layout(int zoom_percent) override;
    void shutdown() override;
    void set_permissions(const WorkspacePermissions& permissions) override;

    // Actions, also reached through the toolbar, the table and the row buttons.
    void create_employee();
    void edit_current_employee();
    /// The row button's action on the loaded employee of that id; a warning when it is no longer loaded.
    void dispatch_action(EmployeeAction action, std::int64_t employee_id);

    QLineEdit* search_edit() const
    {
        return m_search;
    }
    QTableView* table() const
    {
        return m_table;
    }
    EmployeesModel* model() const
    {
        return m_model;
    }
    PageControls* page_controls() const
    {
        return m_controls;
    }
    QToolButton* create_button() const
    {
        return m_create;
    }
    QToolButton* refresh_button() const
    {
        return m_refresh;
    }
    QHBoxLayout* top_row() const
    {
        return m_top_row;
    }
    const PagedListDriver<application::EmployeeDirectoryRow>& paging() const
    {
        return *m_driver;
    }
    /// True while a save, an action or the mobile flow waits for a service or for its answer to be shown.
    bool busy() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using State = application::ModuleViewState<application::EmployeeDirectoryRow>;
    using Row = application::EmployeeDirectoryRow;

    // Layout and loading (employees_tab.cpp).
    void build_toolbar(QVBoxLayout* root);
    void build_table();
    void show_rows(const State& state);
    void render_table_geometry();
    void render_row_heights();
    void search_entered();
    void apply_rights();
    const Row* loaded_row(std::int64_t employee_id) const;
    void show_from_runner(const std::function<void()>& show);

    // Row actions (employees_tab_actions.cpp); the form loops are the flows'.
    void finish_action(const std::optional<std::string>& error);
    void later(std::function<void()> step);
    void toggle_employee(const Row& row);
    void delete_employee(const Row& row);
    void run_action(EmployeeAction action, const Row& row);
    void open_calendar(const Row& row);
    void changed();

    EmployeesTabServices m_services;
    EmployeesTabOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;

    application::EmployeeDirectoryPresenter m_presenter;
    ManagedViewLifecycle* m_lifecycle = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::unique_ptr<PagedListDriver<Row>> m_driver;
    std::unique_ptr<MobileActivationFlow> m_mobile;
    std::unique_ptr<EmployeeFormFlows> m_forms;

    bool m_can_create = true;
    bool m_can_edit = true;
    bool m_runner_box_open = false;
    int m_steps = 0;
    /// Steps handed to `later` that have not run yet.
    int m_steps_waiting = 0;
    std::vector<Row> m_loaded_rows;
    /// What the table's cells are built with at the last load.
    EmployeeRowContext m_row_context;

    QHBoxLayout* m_top_row = nullptr;
    QToolButton* m_create = nullptr;
    QToolButton* m_refresh = nullptr;
    QLineEdit* m_search = nullptr;
    QTimer* m_search_timer = nullptr;
    QTableView* m_table = nullptr;
    EmployeesModel* m_model = nullptr;
    TableActionsDelegate* m_actions = nullptr;
    PageControls* m_controls = nullptr;
};

} // namespace velmora::ui
