#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/application/services/valuation/results_view_slices.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/results/results_filter_bar.h"
#include "velmora/ui/results/results_jobs.h"
#include "velmora/ui/results/results_loading_row.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace velmora::application {
class AttendanceProcessingService;
class EmployeeService;
class ReportService;
class ReportSharingService;
class SettingsService;
struct SignedInUser;
} // namespace velmora::application

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class FocusComboBox;
class FocusDateEdit;
class ResultsActions;
class ResultsLoads;
class ResultsTables;
class UiPrompts;

struct ResultsTabOptions
{
    /// Fills the employee filter and loads at the end of construction.
    bool autoload = true;
    /// "Today" for the initial range and the live reload; the process-wide clock when null.
    const support::Clock* clock = nullptr;
    /// The boxes; the real ones when null.
    UiPrompts* prompts = nullptr;
    /// Without it the upload is unavailable.
    application::ReportSharingService* sharing = nullptr;
    /// Where the consent to report requests is kept; the checkbox is disabled without it.
    application::SettingsService* consent_settings = nullptr;
    /// Where the upload's temporary folders are made; the system's temporary folder when empty.
    std::filesystem::path temporary_root;
    /// A daily table of at least this many rows is let go while the page is hidden, and loaded again when it shows.
    std::size_t released_when_hidden_rows = 50000;
    /// How much of a range each job of a load values, and how often the rows so far are put up while it loads.
    application::ResultsSliceBudget slice_budget{};
    int slice_shown_every_ms = 1000;
};

/// The valued attendance cycles of a date range, for every active employee or one, with reprocessing, CSV and
/// workbook export, the upload of a workbook to the central service and the consent to its report requests. Every
/// service call runs as a job of the task runner; while the tab is shown and the range holds today it reloads
/// itself silently every 30 seconds.
class ResultsTab : public WorkspaceTab, public CostVisibilityPage, public EmployeeFilterPage
{
    Q_OBJECT

public:
    static constexpr int kFilterDelayMs = 220;
    static constexpr int kLiveReloadMs = 30000;
    static constexpr int kLoadTimeoutMs = 120000;
    static constexpr int kReprocessTimeoutMs = 1800000;
    static constexpr int kExportTimeoutMs = 900000;

    /// `user` signed in is the actor of every change; `on_attendance_changed` runs after a reprocess.
    ResultsTab(application::ReportService& reports,
               application::AttendanceProcessingService& processing,
               application::EmployeeService& employees,
               const application::SignedInUser& user,
               std::function<void()> on_attendance_changed,
               ManagedTaskRunner& runner,
               QWidget* parent = nullptr,
               ResultsTabOptions options = {});
    ~ResultsTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void refresh_data_silently() override;
    void refresh_employee_filter() override;
    void set_cost_visibility(bool visible) override;
    void apply_zoom_layout(int zoom_percent) override;
    void shutdown() override;

    // Actions, also reached through the buttons.
    void reprocess_range();
    /// `format` is "csv" or "xlsx".
    void export_results(const QString& format);
    void share_with_central();
    /// What the 30-second timer runs: a silent reload while the tab is shown, idle and its range holds today.
    void live_tick();

    ResultsTables* tables() const
    {
        return m_tables;
    }
    FocusComboBox* employee_filter() const
    {
        return m_bar->employee_filter();
    }
    FocusDateEdit* from_edit() const
    {
        return m_bar->from_edit();
    }
    FocusDateEdit* to_edit() const
    {
        return m_bar->to_edit();
    }
    QWidget* loading_row() const
    {
        return m_loading_row;
    }
    QLabel* loading_label() const
    {
        return m_loading_row->label();
    }
    QProgressBar* loading_progress() const
    {
        return m_loading_row->progress();
    }
    /// Shown while an export runs; stops it.
    QPushButton* cancel_export_button() const
    {
        return m_loading_row->cancel_button();
    }
    QToolButton* upload_button() const
    {
        return m_bar->upload_button();
    }
    QCheckBox* consent_box() const
    {
        return m_bar->consent_box();
    }
    QTimer* live_timer() const
    {
        return m_live_timer;
    }
    QTimer* debounce_timer() const
    {
        return m_debounce;
    }
    bool busy() const
    {
        return m_loading_row->busy();
    }
    bool loaded() const
    {
        return m_loaded;
    }
    /// True once rows of the range and employee the filters name are shown, also while the rest still loads.
    bool shows_filtered_range() const;
    /// True while any job of the tab runs.
    bool working() const
    {
        return m_jobs->working();
    }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using Filters = ResultsFilters;

    void filter_changed();
    void request_reload(bool silent);
    void try_start_load();
    /// Lets a large table go while the page is hidden and idle.
    void release_while_hidden();
    /// Gives up the load under way when the page is left; it runs again when the page shows.
    void stop_load_while_hidden();
    domain::LocalDate today() const;
    void connect_parts();

    application::EmployeeService& m_employees;
    const support::Clock* m_clock;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::size_t m_released_when_hidden_rows;
    bool m_released = false;
    /// A load given up when the page was left, to run again when it shows: whether that one may be silent.
    std::optional<bool> m_reload_when_shown;
    std::unique_ptr<ResultsJobs> m_jobs;

    bool m_auto_reload = false;
    bool m_loaded = false;
    std::optional<bool> m_pending_silent;

    ResultsFilterBar* m_bar = nullptr;
    ResultsLoadingRow* m_loading_row = nullptr;
    ResultsTables* m_tables = nullptr;
    ResultsLoads* m_loads = nullptr;
    ResultsActions* m_actions = nullptr;
    QTimer* m_debounce = nullptr;
    QTimer* m_live_timer = nullptr;
};

} // namespace velmora::ui
