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

QStringList DashboardTab::detail_headers()
{
    return {QString(),
            QStringLiteral("Empleado"),
            QStringLiteral("Estado"),
            QStringLiteral("Fecha"),
            QStringLiteral("Horas trabajadas"),
            QStringLiteral("Exceso jornada"),
            QStringLiteral("Faltante limite diario"),
            QStringLiteral("Meta hoy"),
            QStringLiteral("Faltante extra semanal")};
}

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
    if (m_options.prompts != nullptr) {
        m_prompts = m_options.prompts;
    } else {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("dashboard"));
    }
    m_lifecycle = std::make_unique<ManagedViewLifecycle>(this, QStringLiteral("dashboard"));
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    track_summary_jobs();
    m_layout_timer = new QTimer(this);
    m_layout_timer->setSingleShot(true);
    m_layout_timer->setInterval(16);
    connect(m_layout_timer, &QTimer::timeout, this, [this] { guarded("dashboard.layout", [this] {
        apply_responsive_layout();
    }); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_main_scroll = new QScrollArea(this);
    m_main_scroll->setObjectName(QStringLiteral("dashboardMainScroll"));
    m_main_scroll->setWidgetResizable(true);
    m_main_scroll->setFrameShape(QFrame::NoFrame);
    m_main_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_main_scroll, 1);
    m_scroll_content = new QWidget(m_main_scroll);
    m_scroll_content->setObjectName(QStringLiteral("dashboardMainScrollContent"));
    m_root_layout = new QVBoxLayout(m_scroll_content);
    m_root_layout->setContentsMargins(12, 12, 12, 12);
    m_root_layout->setSpacing(12);
    m_main_scroll->setWidget(m_scroll_content);
    // The page shows the window's own background: the viewport would paint the plain palette colour, a light sheet
    // under the dark profiles' translucent panels.
    m_main_scroll->viewport()->setAutoFillBackground(false);
    m_scroll_content->setAutoFillBackground(false);

    build_header();
    build_metric_cards();
    m_content_splitter = new QSplitter(Qt::Vertical, m_scroll_content);
    m_content_splitter->setObjectName(QStringLiteral("dashboardContentSplitter"));
    m_content_splitter->setChildrenCollapsible(false);
    m_content_splitter->setHandleWidth(2);
    m_root_layout->addWidget(m_content_splitter, 1);
    build_alerts_panel();
    build_bottom();

    m_content_splitter->setStretchFactor(0, 3);
    m_content_splitter->setStretchFactor(1, 5);
    m_bottom_splitter->setStretchFactor(0, 4);
    m_bottom_splitter->setStretchFactor(1, 2);
    set_content_splitter_sizes(430, 290);
    m_content_splitter->installEventFilter(this);
    connect(m_content_splitter, &QSplitter::splitterMoved, this, [this] {
        guarded("dashboard.content_splitter", [this] { on_content_splitter_moved(); });
    });
    connect(m_bottom_splitter, &QSplitter::splitterMoved, this, [this] {
        guarded("dashboard.bottom_splitter", [this] { on_bottom_splitter_moved(); });
    });
    set_markings_panel_expanded(false);
    m_markings_toggle->setEnabled(false);
    sync_markings_toggle_state();

    m_clock_timer = new QTimer(this);
    m_clock_timer->setInterval(1000);
    connect(m_clock_timer, &QTimer::timeout, this, [this] { guarded("dashboard.clock", [this] { update_current_time(); }); });
    m_clock_timer->start();
    m_live_timer = new QTimer(this);
    m_live_timer->setInterval(kLiveReloadMs);
    connect(m_live_timer, &QTimer::timeout, this, [this] {
        guarded("dashboard.live_reload", [this] { refresh_live_data_if_visible(); });
    });
    m_live_timer->start();
    update_current_time();

    // The zoom the window applied meanwhile stays: the first pass only lays the page out.
    m_lifecycle->schedule(QStringLiteral("initial-layout"), [this] { apply_zoom_value(m_zoom_percent); });
    if (m_options.autoload) {
        m_lifecycle->schedule(QStringLiteral("initial-refresh"), [this] { refresh_data(); });
    }
}

DashboardTab::~DashboardTab()
{
    shutdown();
}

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
    m_closing = true;
    ++m_requested_generation;
    if (m_clock_timer != nullptr) {
        m_clock_timer->stop();
    }
    if (m_live_timer != nullptr) {
        m_live_timer->stop();
    }
    if (m_layout_timer != nullptr) {
        m_layout_timer->stop();
    }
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
    schedule_responsive_layout();
}

bool DashboardTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content_splitter && event->type() == QEvent::Resize && m_refit_on_resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().height() != resize->size().height()) {
            // The last fit ran against the height the splitter had before the pass changed its room: fit again
            // against the settled one rather than let the splitter shrink both panels in proportion.
            m_refit_on_resize = false;
            m_force_next_autofit = true;
            schedule_responsive_layout();
        }
    }
    return WorkspaceTab::eventFilter(watched, event);
}

QLabel* DashboardTab::metric_value(int card) const
{
    return card >= 0 && card < static_cast<int>(m_metric_values.size()) ? m_metric_values[static_cast<std::size_t>(card)]
                                                                         : nullptr;
}

} // namespace velmora::ui
