/*
 * Assembles the dashboard page from its parts and keeps it running. The constructor sets up
 * prompts, jobs and layout first, because the panels built afterwards rely on them, and then
 * starts one timer for the clock and one for live reloads. Timer ticks, date changes and callbacks
 * from the avatars and the layout go through guarded(), which turns an exception into a log entry
 * and a dialog. Overtime negotiations reach the dashboard service through a small adapter, and
 * shutdown() stops timers, loads and panels before the task scope.
 */
#include "velmora/ui/dashboard/dashboard_tab.h"

#include <QAction>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/negotiation_plan.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.ui.dashboard";

class ServiceNegotiationSource final : public DashboardNegotiationSource
{
public:
    explicit ServiceNegotiationSource(application::DashboardService& service)
        : m_service(service)
    {}

    application::OvertimeNegotiationContext context(std::int64_t employee_id,
                                                    const domain::LocalDate& work_date,
                                                    const domain::LocalDate& reference_day) override
    {
        return m_service.get_overtime_negotiation_context(employee_id, work_date, reference_day);
    }

    void store(std::int64_t employee_id,
               const domain::LocalDate& work_date,
               const OvertimeNegotiationPayload& payload,
               const domain::LocalDate& reference_day,
               std::optional<std::int64_t> actor_user_id) override
    {
        // Redistribution stores a whole weekly plan and needs the reference day; any other mode
        // accepts minutes for the single work date, and `reference_day` plays no part in it.
        if (payload.mode == OvertimeNegotiationPayload::Mode::Redistribute) {
            m_service.set_weekly_negotiation_plan(employee_id,
                                                  work_date,
                                                  negotiation_plan(payload),
                                                  payload.accepted_minutes,
                                                  reference_day,
                                                  actor_user_id);
        } else {
            m_service.accept_daily_overtime_negotiation(
                employee_id, work_date, payload.accepted_minutes, std::nullopt, actor_user_id);
        }
    }

private:
    application::DashboardService& m_service;
};

} // namespace

std::unique_ptr<DashboardNegotiationSource> make_dashboard_negotiation_source(application::DashboardService& service)
{
    return std::make_unique<ServiceNegotiationSource>(service);
}

DashboardTab::DashboardTab(DashboardNegotiationSource& negotiation,
                           const support::Clock& clock,
                           application::SignedInUser user,
                           QWidget* parent,
                           DashboardTabOptions options)
    : WorkspaceTab(parent)
    , m_negotiation(negotiation)
    , m_clock(clock)
    , m_user(std::move(user))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("dashboardRoot"));
    // The prompts come first because guarded() reports through m_prompts. A caller's prompts are
    // kept as a plain pointer and must outlive the tab; otherwise the tab owns a set of its own.
    if (m_options.prompts != nullptr) {
        m_prompts = m_options.prompts;
    } else {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    // Without a runner m_scope stays null, and that null is handed on to the service jobs below.
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("dashboard"));
    }
    m_lifecycle = std::make_unique<ManagedViewLifecycle>(this, QStringLiteral("dashboard"));
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    DashboardAvatarJobs::Wiring avatars;
    avatars.jobs = m_jobs.get();
    avatars.lifecycle = m_lifecycle.get();
    avatars.guarded = [this](const char* action, const std::function<void()>& body) { guarded(action, body); };
    avatars.decode = m_options.decode_avatar;
    // Runs when a picture has been decoded, so avatars already on screen are redrawn with it;
    // `detail` is passed on unchanged.
    avatars.decoded = [this](bool detail) { refresh_shown_avatars(detail); };
    m_avatars = std::make_unique<DashboardAvatarJobs>(std::move(avatars));
    m_layout = new DashboardLayout(
        this, [this](const char* action, const std::function<void()>& body) { guarded(action, body); });

    m_header_strip = new DashboardHeaderStrip(m_clock, m_layout->scroll_content());
    // A new date takes the same path as any other refresh, so a load still running for the former
    // day gets its answer replaced rather than shown.
    connect(m_header_strip, &DashboardHeaderStrip::date_changed, this, [this] {
        guarded("dashboard.date", [this] { refresh_data(); });
    });
    m_layout->root_layout()->addWidget(m_header_strip);
    build_loads();
    build_metric_cards();
    m_layout->add_content_splitter();
    build_alerts_panel();
    build_bottom();
    // The layout is handed the parts themselves, so this has to follow the build steps that create
    // them.
    m_layout->attach({m_header_strip, m_header_strip->date_edit(), m_cards, m_alerts_panel, m_detail, m_markings_panel});
    m_layout->content_splitter()->installEventFilter(this);
    // The page opens with the markings panel collapsed and its toggle disabled; the toggle is
    // synced last, after both changes.
    m_layout->set_markings_panel_expanded(false);
    m_detail->markings_toggle()->setEnabled(false);
    m_layout->bottom()->sync_toggle();

    m_clock_timer = new QTimer(this);
    m_clock_timer->setInterval(1000);
    connect(m_clock_timer, &QTimer::timeout, this, [this] { guarded("dashboard.clock", [this] { m_header_strip->show_current_time(); }); });
    m_clock_timer->start();
    m_live_timer = new QTimer(this);
    m_live_timer->setInterval(kLiveReloadMs);
    connect(m_live_timer, &QTimer::timeout, this, [this] {
        guarded("dashboard.live_reload", [this] { refresh_live_data_if_visible(); });
    });
    m_live_timer->start();
    // The timer's first tick comes a second after its start, so the time is shown once by hand.
    m_header_strip->show_current_time();

    // The zoom the window applied meanwhile stays: the first pass only lays the page out.
    m_lifecycle->schedule(QStringLiteral("initial-layout"), [this] { m_layout->apply_zoom(m_layout->zoom_percent()); });
    // With autoload off nothing is loaded on construction, and the first data waits for a later
    // refresh.
    if (m_options.autoload) {
        m_lifecycle->schedule(QStringLiteral("initial-refresh"), [this] { refresh_data(); });
    }
}

DashboardTab::~DashboardTab()
{
    shutdown();
}

// Catches everything because an exception must not pass through Qt's event dispatch. The
// exception_ptr keeps the original error, so the log and the dialog are both drawn from the same
// one. `action` names the reaction in the log.
void DashboardTab::guarded(const char* action, const std::function<void()>& body)
{
    try {
        body();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        diagnostics::log_exception(diagnostics::LogLevel::ERROR, kLogger, action, error);
        m_prompts->critical(this, QStringLiteral("Error interno"), error_text(error));
    }
}

bool DashboardTab::offers(WorkspaceOperation operation) const
{
    // There is no default case, so a compiler that checks enum switches can point out an operation
    // added later; until it is listed here, the tab answers false for it.
    switch (operation) {
    case WorkspaceOperation::RefreshData:
    case WorkspaceOperation::RefreshDataSilently:
    case WorkspaceOperation::ApplyZoomLayout:
    case WorkspaceOperation::Shutdown:
        return true;
    }
    return false;
}

void DashboardTab::shutdown()
{
    if (m_closing) {
        return;
    }
    // Set before anything is stopped, so a second call, such as the destructor's after an explicit
    // shutdown, returns at once. The loads close next: from then on no summary answer is applied
    // to the panels being shut down below. The scope the jobs run in goes last.
    m_closing = true;
    m_loads->shutdown();
    if (m_clock_timer != nullptr) {
        m_clock_timer->stop();
    }
    if (m_live_timer != nullptr) {
        m_live_timer->stop();
    }
    if (m_layout != nullptr) {
        m_layout->shutdown();
    }
    m_avatars->shutdown();
    m_lifecycle->shutdown();
    if (m_markings_panel != nullptr) {
        m_markings_panel->shutdown();
    }
    if (m_alerts_panel != nullptr) {
        m_alerts_panel->shutdown();
    }
    if (m_scope) {
        m_scope->shutdown();
    }
}

void DashboardTab::resizeEvent(QResizeEvent* event)
{
    WorkspaceTab::resizeEvent(event);
    m_layout->schedule_responsive_layout();
}

bool DashboardTab::eventFilter(QObject* watched, QEvent* event)
{
    // The layout only looks at the event; its handling is not reported back, so the base class
    // alone decides whether the event is consumed.
    m_layout->content_splitter_event(watched, event);
    return WorkspaceTab::eventFilter(watched, event);
}

// Asks the avatar jobs, whose `decoded` callback, set in the constructor, later refreshes the
// avatars shown.
QPixmap DashboardTab::employee_avatar(const AvatarSubject& subject, int size)
{
    return m_avatars->avatar(subject, size);
}

} // namespace velmora::ui
