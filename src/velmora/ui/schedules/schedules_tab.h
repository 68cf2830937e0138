#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/application/error_info.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QHBoxLayout;
class QTableView;
class QToolButton;

namespace velmora::application {
class AuthService;
struct SignedInUser;
class SettingsService;
} // namespace velmora::application

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class ManagedTaskScope;
class ScheduleDialog;
class TableActionsDelegate;
class UiPrompts;

/// The buttons of a schedules row.
enum class ScheduleAction
{
    Toggle,
};

using SchedulesModel = RecordsTableModel<application::ScheduleRecord>;

struct SchedulesTabOptions
{
    /// Loads the catalogue at the end of construction.
    bool autoload = true;
    /// Gives "today" for the weekly limit the dialog compares with; the process-wide clock when null.
    const support::Clock* clock = nullptr;
    /// The boxes; the real ones when null.
    UiPrompts* prompts = nullptr;
    /// Runs a schedule dialog modally and answers its result; `exec` when empty. Tests fill the form here.
    std::function<int(ScheduleDialog&)> run_dialog;
};

/// The catalogue of work schedules, active and inactive, with creation, editing (after the signed-in user's
/// password again, since an edit changes how every assigned employee is judged) and activation. Every service call
/// runs in a background job; every change is announced through the change callback.
class SchedulesTab : public WorkspaceTab, public PermissionedPage
{
    Q_OBJECT

public:
    static constexpr int kActionColumn = 11;
    static constexpr int kJobTimeoutMs = 120000;

    /// `user` signed in: the actor of every change and whose password an edit asks for; `on_changed` is called after
    /// every stored change.
    SchedulesTab(application::ScheduleService& schedules,
                 application::AuthService& auth,
                 application::SettingsService* settings,
                 const application::SignedInUser& user,
                 std::function<void()> on_changed,
                 ManagedTaskRunner& runner,
                 QWidget* parent = nullptr,
                 SchedulesTabOptions options = {});
    ~SchedulesTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void set_permissions(const WorkspacePermissions& permissions) override;
    void apply_zoom_layout(int zoom_percent) override;
    void shutdown() override;

    // Actions, also reached through the toolbar, double-clicks and the row buttons.
    void create_schedule();
    void edit_selected_schedule();
    void toggle_schedule(std::int64_t schedule_id);

    QTableView* table() const
    {
        return m_table;
    }
    SchedulesModel* model() const
    {
        return m_model;
    }
    QToolButton* create_button() const
    {
        return m_create;
    }
    QToolButton* edit_button() const
    {
        return m_edit;
    }
    QToolButton* refresh_button() const
    {
        return m_refresh;
    }
    bool loaded() const
    {
        return m_loaded;
    }
    /// True while any job of the tab runs.
    bool working() const
    {
        return m_running_jobs > 0;
    }
    const std::vector<application::ScheduleRecord>& schedules() const
    {
        return m_schedules;
    }

private:
    // Layout, loading, rights and zoom (schedules_tab.cpp).
    void build_toolbar();
    void build_table();
    void show_schedules(std::vector<application::ScheduleRecord> schedules, int weekly_hours_limit);
    /// The rows' height: the workspace's, or two lines while the names are broken onto two.
    int row_height() const;
    void fit_row_heights();
    void apply_rights();
    /// Runs one service call as a job; its typed result reaches `done`, or its failure `failed`, on the UI thread.
    /// False when refused (the key still runs, or the tab or runner is closing).
    template <typename Call, typename Done>
    bool run_job(const QString& key,
                 Call call,
                 Done done,
                 std::function<void(const application::ErrorInfo&)> failed,
                 std::function<void()> finished = {})
    {
        if (m_closed) {
            return false;
        }
        ServiceJobHandlers handlers;
        handlers.failed = std::move(failed);
        handlers.finished = [this, finished = std::move(finished)] {
            --m_running_jobs;
            if (finished) {
                finished();
            }
        };
        handlers.category = QStringLiteral("query");
        handlers.timeout_ms = kJobTimeoutMs;
        ++m_running_jobs;
        if (!m_jobs->run(key, std::move(call), std::move(done), std::move(handlers))) {
            --m_running_jobs;
            job_refused(key);
            return false;
        }
        return true;
    }
    void job_refused(const QString& key);

    // Actions (schedules_tab_actions.cpp).
    void ask_password_then_edit(const application::ScheduleRecord& schedule);
    void open_dialog(std::optional<application::ScheduleRecord> schedule,
                     std::optional<application::ScheduleInput> draft);
    void save(std::optional<application::ScheduleRecord> schedule, application::ScheduleInput payload);
    void changed();
    bool refuse_without_right();

    application::ScheduleService& m_schedules_service;
    application::AuthService& m_auth;
    application::SettingsService* m_settings;
    std::optional<std::int64_t> m_user_id;
    std::function<void()> m_on_changed;
    const support::Clock* m_clock;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::function<int(ScheduleDialog&)> m_run_dialog;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    int m_running_jobs = 0;

    std::vector<application::ScheduleRecord> m_schedules;
    int m_weekly_hours_limit;
    bool m_loaded = false;
    bool m_can_manage = true;
    bool m_closed = false;
    bool m_reload_pending = false;

    QHBoxLayout* m_top_row = nullptr;
    QToolButton* m_create = nullptr;
    QToolButton* m_edit = nullptr;
    QToolButton* m_refresh = nullptr;
    QTableView* m_table = nullptr;
    SchedulesModel* m_model = nullptr;
    TableActionsDelegate* m_actions = nullptr;
};

} // namespace velmora::ui
