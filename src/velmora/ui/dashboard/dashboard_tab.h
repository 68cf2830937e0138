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
#include "velmora/ui/dashboard/dashboard_header_strip.h"
#include "velmora/ui/dashboard/dashboard_layout.h"
#include "velmora/ui/dashboard/dashboard_markings_panel.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_summary_loads.h"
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
    /// Decodes the photos inside the avatars' jobs; `AvatarCache::decode_square` when empty.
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
    static constexpr int kSummaryTimeoutMs = DashboardSummaryLoads::kSummaryTimeoutMs;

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
    DashboardHeaderStrip* header_strip() const
    {
        return m_header_strip;
    }
    FocusDateEdit* date_edit() const
    {
        return m_header_strip->date_edit();
    }
    QLabel* load_status_label() const
    {
        return m_load_status;
    }
    bool refresh_in_progress() const
    {
        return m_loads->in_progress();
    }
    /// The tab's deferred work ("pending-refresh", "apply-alerts"...).
    const ManagedViewLifecycle& lifecycle() const
    {
        return *m_lifecycle;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Construction (dashboard_tab.cpp).
    void build_metric_cards();
    void build_alerts_panel();
    void build_bottom();

    // Summary flow (dashboard_tab_summary.cpp).
    /// The loads of the day's summary, their feedback on the loading line.
    void build_loads();
    /// The current request's answer: the detail rows and avatars its job prepared, then the summary.
    void on_summary(LoadedSummary& loaded, bool feedback);
    void apply_summary(application::DashboardDailySummary summary, bool preserve_layout);
    void apply_detail_rows(bool preserve_interaction);
    /// Newly decoded pictures shown where the day shows them.
    void refresh_shown_avatars(bool detail_rows);
    void refresh_live_data_if_visible();
    domain::LocalDate selected_date() const;

    // Alerts (dashboard_tab_alerts.cpp): the panel's contents.
    void apply_alerts(bool preserve_layout);

    // Markings (dashboard_tab_markings.cpp).
    /// The markings the panel loads: the current detail row's employee and day.
    std::optional<MarkingsRequest> selected_markings_request() const;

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
    DashboardSummaryLoads* m_loads = nullptr;
    std::optional<application::DashboardDailySummary> m_last_summary;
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
    DashboardHeaderStrip* m_header_strip = nullptr;
    QLabel* m_load_status = nullptr;
    DashboardMetricCards* m_cards = nullptr;
    DashboardAlertsPanel* m_alerts_panel = nullptr;
    DashboardDetailPanel* m_detail = nullptr;
    DashboardMarkingsPanel* m_markings_panel = nullptr;
};

/// The negotiation source over the dashboard service.
std::unique_ptr<DashboardNegotiationSource> make_dashboard_negotiation_source(application::DashboardService& service);

} // namespace velmora::ui
