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
#include "velmora/ui/dashboard/dashboard_avatars.h"
#include "velmora/ui/dashboard/dashboard_markings_panel.h"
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


/// The detail table's cells of a day, built off the UI thread with the summary (no icons).
struct DetailCells
{
    std::vector<std::vector<DashboardCell>> rows;
    std::vector<QVariant> identities;
};
/// The avatars of a day, prepared by the load's worker: a day holds a thousand photos, and none is decoded on the
/// UI thread.
struct SummaryAvatars
{
    /// The photo signature of each employee of the summary, in its order (the detail table's avatars).
    std::vector<QString> detail_keys;
    /// Every avatar the day shows: the detail rows, the active employees, the latest markings and the alerts.
    std::set<AvatarKey> needed;
    /// The pictures the tab did not hold when the load started; a null image is the silhouette.
    std::map<AvatarKey, QImage> decoded;
};
/// What a summary load hands the UI thread.
struct LoadedSummary
{
    application::DashboardDailySummary summary;
    DetailCells detail;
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
    static constexpr int kDetailColumns = 9;
    /// Side of the employee avatars in the Vantorel detail table.
    static constexpr int kDetailAvatarSize = 24;
    static constexpr int kRecentAvatarSize = 28;
    /// The tables' avatars are drawn at their size above scaled by the zoom; their pictures are decoded once, at
    /// the largest zoom's size, and drawn smaller, so a zoom change never decodes the photos again.
    static constexpr int kDetailAvatarPictureSize = (kDetailAvatarSize * ZOOM_MAX_PERCENT + 50) / 100;
    static constexpr int kRecentAvatarPictureSize = (kRecentAvatarSize * ZOOM_MAX_PERCENT + 50) / 100;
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

    /// The nine headers of the detail table.
    static QStringList detail_headers();
    /// `show_feedback`: the loading line and a layout reset when the answer is applied.
    void request_refresh(bool show_feedback);
    /// Any number; rounded halves to even and clamped to 80..170.
    void apply_zoom_value(double zoom_percent);

    /// Shows the alert's employee in the detail table (a click on its card).
    void focus_detail_from_alert(const application::DashboardAlert& row);
    /// The subject's avatar as decoded by a job; the silhouette until then (a job is started for it).
    QPixmap employee_avatar(const AvatarSubject& subject, int size);
    /// Runs `action` and shows an internal error instead of letting an exception reach Qt.
    void guarded(const char* action, const std::function<void()>& body);

    // Markings panel.
    void set_markings_panel_expanded(bool expanded);
    bool markings_expanded() const
    {
        return m_markings_expanded;
    }
    void open_recent_marking(int row);
    /// The content-splitter drag reaction (also what a user's drag runs).
    void on_content_splitter_moved();
    void on_bottom_splitter_moved();
    void set_alerts_body_collapsed(bool collapsed, bool user_trigger);
    bool alerts_body_collapsed() const
    {
        return m_alerts_panel->body_collapsed();
    }
    /// Runs the deferred layout pass now.
    void apply_responsive_layout();
    void set_content_splitter_sizes(int alerts, int bottom);

    // Read access for the window, the screenshots and the tests.
    int zoom_percent() const
    {
        return m_zoom_percent;
    }
    bool vantorel_mode() const
    {
        return m_vantorel_mode;
    }
    int metric_grid_columns() const
    {
        return m_metric_grid_columns;
    }
    bool is_tight_layout() const;
    bool is_premium_layout() const;
    int available_width() const;
    int bottom_panel_min_height() const;
    const std::vector<QFrame*>& metric_cards() const
    {
        return m_metric_cards;
    }
    QLabel* metric_value(int card) const;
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
    QLabel* alerts_title() const
    {
        return m_alerts_panel->title();
    }
    QLabel* alerts_count() const
    {
        return m_alerts_panel->count_label();
    }
    DashboardAlertsPanel* alerts_panel() const
    {
        return m_alerts_panel;
    }
    QFrame* recent_markings_card() const
    {
        return m_recent_card;
    }
    QToolButton* dismissed_toggle() const
    {
        return m_alerts_panel->dismissed_toggle();
    }
    QWidget* dismissed_container() const
    {
        return m_alerts_panel->dismissed_container();
    }
    const std::vector<DashboardAlertRow*>& active_alert_cards() const
    {
        return m_alerts_panel->active_cards();
    }
    const std::vector<DashboardAlertRow*>& dismissed_alert_cards() const
    {
        return m_alerts_panel->dismissed_cards();
    }
    QTableView* detail_table() const
    {
        return m_table;
    }
    DashboardTableModel* detail_model() const
    {
        return m_detail_model;
    }
    QTableView* markings_table() const
    {
        return m_markings_panel->table();
    }
    DashboardTableModel* markings_model() const
    {
        return m_markings_panel->model();
    }
    DashboardTableModel* recent_markings_model() const
    {
        return m_recent_model;
    }
    QLabel* markings_title() const
    {
        return m_markings_panel->title();
    }
    QLabel* markings_hint() const
    {
        return m_markings_panel->hint();
    }
    QToolButton* markings_toggle() const
    {
        return m_markings_toggle;
    }
    QFrame* detail_panel() const
    {
        return m_detail_panel;
    }
    DashboardMarkingsPanel* markings_panel() const
    {
        return m_markings_panel;
    }
    QSplitter* content_splitter() const
    {
        return m_content_splitter;
    }
    QSplitter* bottom_splitter() const
    {
        return m_bottom_splitter;
    }
    EmployeeAvatarStack* avatar_stack() const
    {
        return m_avatar_stack;
    }
    QWidget* scroll_content() const
    {
        return m_scroll_content;
    }
    const std::set<QString>& dismissed_alert_keys() const
    {
        return m_alerts_panel->dismissed_keys();
    }
    bool refresh_in_progress() const
    {
        return m_refresh_in_progress;
    }
    /// A layout pass waits for its timer.
    bool layout_pending() const
    {
        return m_layout_pending;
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
    QFrame* build_metric_card(int column, const QString& title, const QString& tone, QLabel** value);
    void build_alerts_panel();
    /// The detail card's title, search, filter and markings toggle.
    QHBoxLayout* build_detail_header();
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
    void render_detail_rows();
    /// What a load's worker decodes: every avatar of the summary that `known` lacks.
    static SummaryAvatars prepare_avatars(const application::DashboardDailySummary& summary,
                                          const std::set<AvatarKey>& known,
                                          std::size_t stack_visible,
                                          const AvatarDecoder& decode);
    AvatarDecoder avatar_decoder() const;
    /// Takes a load's prepared avatars: the new pictures join, those no longer shown leave.
    void adopt_summary_avatars(SummaryAvatars avatars);
    /// Photos asked for that no load prepared are decoded in a job of their own, then shown.
    void schedule_avatar_decoding();
    void start_avatar_decoding();
    void refresh_shown_avatars(bool detail_rows);
    /// The detail table's avatar of the employee at `index` in the last summary.
    QPixmap detail_avatar(std::size_t index);
    void configure_detail_table_for_theme();
    /// The shown detail row at a table position (a row of the last summary).
    const application::DashboardEmployeeHours& displayed_row(std::size_t position) const;
    void update_current_time();
    void refresh_live_data_if_visible();
    domain::LocalDate selected_date() const;
    void set_metric_state(QFrame* card, const QString& state);

    // Alerts (dashboard_tab_alerts.cpp): the panel's contents and the room they take.
    void apply_alerts(bool preserve_layout);
    /// The next turn builds more alert cards; a page out of sight waits until it is shown again.
    void schedule_alert_cards();
    void toggle_dismissed_panel(bool checked);

    // Markings (dashboard_tab_markings.cpp).
    /// The markings the panel loads: the current detail row's employee and day.
    std::optional<MarkingsRequest> selected_markings_request() const;
    void show_selected_employee_markings();
    void on_detail_selection_changed();
    void toggle_selected_employee_detail();
    void apply_recent_markings(const std::vector<application::DashboardRecentMarking>& markings);
    void apply_active_employee_avatars(const std::vector<application::DashboardEmployeeHours>& employees);
    void sync_markings_toggle_state();
    void toggle_markings_panel(bool checked);
    void refit_bottom_splitter_for_content();

    // Layout (dashboard_tab_layout.cpp).
    void schedule_responsive_layout();
    void reflow_metric_cards();
    void fit_metric_cards_to_content(std::optional<int> base_min_height = std::nullopt);
    void fit_metric_value_font(QLabel* label, int max_text_width);
    int metric_card_base_min_height() const;
    int detail_row_height() const;
    int markings_row_height() const;
    int header_block_height() const;
    int metrics_block_height() const;
    int detail_content_target_height() const;
    int markings_content_target_height() const;
    int bottom_content_target_height() const;
    void update_scroll_capacity_for_zoom();
    void auto_fit_content_splitter(bool force);
    void expand_detail_panel_for_alert_focus();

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
    QTimer* m_layout_timer = nullptr;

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
    std::optional<DetailCells> m_prepared_detail;
    std::optional<SummaryAvatars> m_prepared_avatars;
    /// The photo signature of each employee of the last summary.
    std::vector<QString> m_detail_avatar_keys;
    bool m_avatar_job_running = false;
    /// Positions in the last summary's rows that the search and the filter let through.
    std::vector<std::size_t> m_displayed_rows;
    AvatarCache m_avatars;
    bool m_suspend_markings_auto_expand = false;

    // Layout state.
    int m_zoom_percent = 100;
    bool m_vantorel_mode = false;
    bool m_show_costs = true;
    bool m_can_negotiate = true;
    int m_metric_grid_columns = 5;
    std::map<QLabel*, double> m_metric_value_base_sizes;
    bool m_layout_running = false;
    bool m_layout_pending = false;
    bool m_markings_expanded = false;
    bool m_suppress_bottom_events = false;
    bool m_suppress_content_events = false;
    bool m_content_user_tuned = false;
    bool m_content_autofit_done = false;
    bool m_force_next_autofit = false;
    // Set by a forced fit until the splitter's next change of height, which the layout pass itself may cause.
    bool m_refit_on_resize = false;
    bool m_last_pass_tight = false;
    int m_alerts_min_collapsed = 74;
    int m_alerts_min_expanded = 110;
    int m_alerts_panel_min_height = 110;
    bool m_alerts_auto_collapsed = false;
    bool m_dismissed_auto_collapsed = false;

    // Widgets.
    QScrollArea* m_main_scroll = nullptr;
    QWidget* m_scroll_content = nullptr;
    QVBoxLayout* m_root_layout = nullptr;
    QFrame* m_header_strip = nullptr;
    QHBoxLayout* m_filters_layout = nullptr;
    FocusDateEdit* m_date_edit = nullptr;
    QLabel* m_time_label = nullptr;
    QLabel* m_date_label = nullptr;
    QLabel* m_load_status = nullptr;
    QGridLayout* m_cards_layout = nullptr;
    std::vector<QFrame*> m_metric_cards;
    std::vector<QLabel*> m_metric_values;
    QLabel* m_active_title_label = nullptr;
    QWidget* m_vantorel_active_panel = nullptr;
    QLabel* m_vantorel_active_value = nullptr;
    EmployeeAvatarStack* m_avatar_stack = nullptr;
    QFrame* m_recent_card = nullptr;
    QTableView* m_recent_table = nullptr;
    DashboardTableModel* m_recent_model = nullptr;
    QSplitter* m_content_splitter = nullptr;
    DashboardAlertsPanel* m_alerts_panel = nullptr;
    QSplitter* m_bottom_splitter = nullptr;
    QFrame* m_detail_panel = nullptr;
    QLabel* m_detail_subtitle = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_filter = nullptr;
    QToolButton* m_markings_toggle = nullptr;
    QTableView* m_table = nullptr;
    DashboardTableModel* m_detail_model = nullptr;
    DashboardMarkingsPanel* m_markings_panel = nullptr;
};

/// The negotiation source over the dashboard service.
std::unique_ptr<DashboardNegotiationSource> make_dashboard_negotiation_source(application::DashboardService& service);

} // namespace velmora::ui
