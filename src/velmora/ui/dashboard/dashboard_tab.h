#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QVariant>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_avatar_jobs.h"
#include "velmora/ui/dashboard/dashboard_avatars.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_layout.h"
#include "velmora/ui/dashboard/dashboard_markings_panel.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace velmora::application {
class DashboardService;
class MessageBus;
} // namespace velmora::application
namespace velmora::support {
class Clock;
}

namespace velmora::ui {


/// What a summary load hands the UI thread.
struct LoadedSummary
{
    application::DashboardDailySummary summary;
    /// The whole day's detail rows, built off the UI thread with the summary (no icons).
    std::vector<DetailRow> detail;
    SummaryAvatars avatars;
};
class EmployeeAvatarStack;
class FocusDateEdit;
class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
class OvertimeNegotiationDialog;
class ServiceJobs;
class UiPrompts;

struct DashboardTabOptions
{
    /// Schedules the first load on the event loop after construction.
    bool autoload = true;
    /// Without a runner every load runs on the spot.
    ManagedTaskRunner* task_runner = nullptr;
    /// The boxes; the real ones when null.
    UiPrompts* prompts = nullptr;
    /// Opens a marking in the markings tab; none leaves the markings unopenable.
    std::function<void(std::int64_t)> on_open_event_requested;
    /// Runs the negotiation dialog modally and answers its result; `exec` when empty. Tests fill the dialog here.
    std::function<int(OvertimeNegotiationDialog&)> run_dialog;
    /// Kept alive with the tab (the page builder hands the tab the source it made).
    std::shared_ptr<DashboardNegotiationSource> owned_negotiation;
    /// The container's query bus: the load job dispatches `DashboardSummaryQuery` with the job's context (so a
    /// cancelled load stops and its progress reaches the runner), the markings job `EmployeeMarkingsQuery`. A load
    /// without it fails. Must outlive the tab.
    const application::MessageBus* query_bus = nullptr;
    /// Decodes the photos inside the jobs; `AvatarCache::decode_circular` when empty.
    AvatarDecoder decode_avatar;
};

/// The live dashboard: the picked day's indicator cards, overtime alerts with their negotiation, the per-employee
/// detail table and the selected employee's markings; the Vantorel layout adds who is working now and the latest
/// markings. Loads run in background jobs, answers made stale by a newer request are dropped, and a silent
/// 30-second reload keeps selection, panels and scroll positions.
class DashboardTab : public WorkspaceTab,
                     public CostVisibilityPage,
                     public OvertimeNegotiationPage,
                     public ThemedPage
{
    Q_OBJECT

public:
    static constexpr int kAlertAvatarSize = DashboardAlertsPanel::kAlertAvatarSize;
    static constexpr int kLiveReloadMs = 30000;
    static constexpr int kSummaryTimeoutMs = 20000;

    /// The summary and the markings come from `options.query_bus`; `clock` is the application clock; `user` who signed in.
    DashboardTab(DashboardNegotiationSource& negotiation,
                 const support::Clock& clock,
                 application::SignedInUser user,
                 QWidget* parent = nullptr,
                 DashboardTabOptions options = {});
    ~DashboardTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void refresh_data_silently() override;
    void apply_zoom_layout(int zoom_percent) override;
    void shutdown() override;
    void set_cost_visibility(bool visible) override;
    void set_overtime_negotiation_permission(bool allowed) override;
    void apply_theme_profile(const QString& profile) override;

    /// `show_feedback`: the loading line and a layout reset when the answer is applied.
    void request_refresh(bool show_feedback);

    /// Shows the alert's employee in the detail table (a click on its card).
    void focus_detail_from_alert(const application::DashboardAlert& row);
    /// The subject's avatar as decoded by a job; the silhouette until then (a job is started for it).
    QPixmap employee_avatar(const AvatarSubject& subject, int size);
    /// Runs `action` and shows an internal error instead of letting an exception reach Qt.
    void guarded(const char* action, const std::function<void()>& body);

    // The page's parts, for the window, the screenshots and the tests.
    DashboardLayout* page_layout() const
    {
        return m_layout;
    }
    DashboardMetricCards* cards() const
    {
        return m_cards;
    }
    DashboardAlertsPanel* alerts_panel() const
    {
        return m_alerts_panel;
    }
    DashboardDetailPanel* detail() const
    {
        return m_detail;
    }
    DashboardMarkingsPanel* markings_panel() const
    {
        return m_markings_panel;
    }
    QFrame* header_strip() const
    {
        return m_header_strip;
    }
    FocusDateEdit* date_edit() const
    {
        return m_date_edit;
    }
    QLabel* load_status_label() const
    {
        return m_load_status;
    }
    bool refresh_in_progress() const
    {
        return m_refresh_in_progress;
    }
    /// The tab's deferred work ("pending-refresh", "apply-alerts", "alert-cards"...).
    const ManagedViewLifecycle& lifecycle() const
    {
        return *m_lifecycle;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction (dashboard_tab.cpp).
    void build_header();
    void build_metric_cards();
    void build_alerts_panel();
    void build_bottom();

    // Summary flow (dashboard_tab_summary.cpp).
    void start_load(bool show_feedback);
    void on_summary(std::uint64_t generation, application::DashboardDailySummary summary);
    void on_summary_failed(std::uint64_t generation, const QString& message);
    void on_summary_finished();
    /// Remembers the correlation id of each summary load the runner starts.
    void track_summary_jobs();
    void schedule_pending_refresh();
    void apply_summary(application::DashboardDailySummary summary, bool preserve_layout);
    void apply_detail_rows(bool preserve_interaction);
    /// Newly decoded pictures shown where the day shows them.
    void refresh_shown_avatars(bool detail_rows);
    void update_current_time();
    void refresh_live_data_if_visible();
    domain::LocalDate selected_date() const;

    // Alerts (dashboard_tab_alerts.cpp): the panel's contents.
    void apply_alerts(bool preserve_layout);
    /// The next turn builds more alert cards; a page out of sight waits until it is shown again.
    void schedule_alert_cards();

    // Markings (dashboard_tab_markings.cpp).
    /// The markings the panel loads: the current detail row's employee and day.
    std::optional<MarkingsRequest> selected_markings_request() const;
    void show_selected_employee_markings();
    /// `quiet`: the row was found again or focused, which opens nothing.
    void on_detail_selection_changed(bool quiet);
    void toggle_selected_employee_detail();
    void sync_markings_toggle_state();
    void toggle_markings_panel(bool checked);

    DashboardNegotiationSource& m_negotiation;
    const support::Clock& m_clock;
    application::SignedInUser m_user;
    DashboardTabOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ManagedViewLifecycle> m_lifecycle;
    std::unique_ptr<ServiceJobs> m_jobs;
    QTimer* m_clock_timer = nullptr;
    QTimer* m_live_timer = nullptr;

    // Refresh state.
    std::uint64_t m_requested_generation = 0;
    bool m_refresh_in_progress = false;
    bool m_refresh_pending = false;
    bool m_pending_feedback = false;
    bool m_running_feedback = false;
    std::optional<application::DashboardDailySummary> m_last_summary;
    /// Alert cards are still to be built and wait for the page to be shown.
    bool m_alert_cards_waiting = false;
    /// The running summary load's correlation id (none without a runner).
    QString m_summary_correlation_id;
    bool m_closing = false;

    // Data.
    std::optional<std::vector<DetailRow>> m_prepared_detail;
    std::optional<SummaryAvatars> m_prepared_avatars;
    std::unique_ptr<DashboardAvatarJobs> m_avatars;

    // Layout state.
    bool m_show_costs = true;
    bool m_can_negotiate = true;

    // Widgets.
    DashboardLayout* m_layout = nullptr;
    QFrame* m_header_strip = nullptr;
    FocusDateEdit* m_date_edit = nullptr;
    QLabel* m_time_label = nullptr;
    QLabel* m_date_label = nullptr;
    QLabel* m_load_status = nullptr;
    DashboardMetricCards* m_cards = nullptr;
    DashboardAlertsPanel* m_alerts_panel = nullptr;
    DashboardDetailPanel* m_detail = nullptr;
    DashboardMarkingsPanel* m_markings_panel = nullptr;
};

/// The negotiation source over the dashboard service.
std::unique_ptr<DashboardNegotiationSource> make_dashboard_negotiation_source(application::DashboardService& service);

} // namespace velmora::ui
