// The results tab: layout, filters, the reload protocol, the loading state and the lifecycle. The actions
// (reprocess, export, upload, consent, adjustment modes) live in results_tab_actions.cpp.
#include "velmora/ui/results/results_tab.h"

#include <algorithm>
#include <utility>

#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/results_view.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/clock.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/results/results_tables.h"

namespace velmora::ui {

namespace {

const QString kLoadKey = QStringLiteral("results-load");
const QString kEmployeesKey = QStringLiteral("results-employees");
const QString kExportKey = QStringLiteral("results-export");

} // namespace

ResultsTab::ResultsTab(application::ReportService& reports,
                       application::AttendanceProcessingService& processing,
                       application::EmployeeService& employees,
                       const application::SignedInUser& user,
                       std::function<void()> on_attendance_changed,
                       ManagedTaskRunner& runner,
                       QWidget* parent,
                       ResultsTabOptions options)
    : WorkspaceTab(parent)
    , m_reports(reports)
    , m_processing(processing)
    , m_employees(employees)
    , m_user_id(user.user_id > 0 ? std::optional<std::int64_t>(user.user_id) : std::nullopt)
    , m_on_attendance_changed(std::move(on_attendance_changed))
    , m_clock(options.clock)
    , m_sharing(options.sharing)
    , m_consent_settings(options.consent_settings)
    , m_temporary_root(std::move(options.temporary_root))
    , m_released_when_hidden_rows(options.released_when_hidden_rows)
    , m_slice_budget(options.slice_budget)
    , m_slice_shown_every_ms(options.slice_shown_every_ms)
{
    setObjectName(QStringLiteral("resultsTab"));
    m_prompts = options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    m_jobs = std::make_unique<ResultsJobs>(runner, this);
    connect_runner();

    auto* root = new QVBoxLayout(this);
    m_bar = new ResultsFilterBar(this, today(), m_sharing != nullptr);
    root->addLayout(m_bar->row());
    connect(m_bar, &ResultsFilterBar::query_requested, this, [this] { refresh_data(); });
    connect(m_bar, &ResultsFilterBar::reprocess_requested, this, [this] { reprocess_range(); });
    connect(m_bar, &ResultsFilterBar::export_requested, this, [this](const QString& format) { export_results(format); });
    connect(m_bar, &ResultsFilterBar::upload_requested, this, [this] { share_with_central(); });
    connect(m_bar, &ResultsFilterBar::consent_toggled, this, [this](bool enabled) { store_consent(enabled); });
    connect(m_bar, &ResultsFilterBar::filter_changed, this, [this] { filter_changed(); });
    m_loading_row = new ResultsLoadingRow(this);
    root->addWidget(m_loading_row);
    connect(m_loading_row, &ResultsLoadingRow::cancel_requested, this, [this] { m_jobs->scope().cancel(kExportKey); });
    m_tables = new ResultsTables(this);
    root->addWidget(m_tables, 1);
    connect(m_loading_row, &ResultsLoadingRow::loading_changed, this, [this](bool busy, bool blocking) {
        m_tables->set_busy(busy);
        m_tables->setEnabled(!blocking);
        m_bar->set_actions_enabled(!blocking);
    });
    connect(m_tables, &ResultsTables::adjustment_mode_requested, this, &ResultsTab::change_adjustment_mode);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kFilterDelayMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { try_start_load(); });
    m_live_timer = new QTimer(this);
    m_live_timer->setInterval(kLiveReloadMs);
    connect(m_live_timer, &QTimer::timeout, this, [this] { live_tick(); });
    m_live_timer->start();

    m_tables->set_cost_visibility(m_costs_visible);
    read_consent();
    m_auto_reload = true;
    if (options.autoload) {
        refresh_employee_filter();
        refresh_data();
    }
}

ResultsTab::~ResultsTab()
{
    shutdown();
}

bool ResultsTab::offers(WorkspaceOperation operation) const
{
    switch (operation) {
    case WorkspaceOperation::RefreshData:
    case WorkspaceOperation::RefreshDataSilently:
    case WorkspaceOperation::ApplyZoomLayout:
    case WorkspaceOperation::Shutdown:
        return true;
    default:
        return false;
    }
}

domain::LocalDate ResultsTab::today() const
{
    return m_clock != nullptr ? m_clock->today() : application::app_today();
}

ResultsTab::Filters ResultsTab::filters() const
{
    return m_bar->filters();
}

void ResultsTab::filter_changed()
{
    if (!m_auto_reload || m_jobs->closed()) {
        return;
    }
    m_pending_silent = false;
    m_debounce->start();
}

void ResultsTab::refresh_data()
{
    request_reload(false);
}

void ResultsTab::refresh_data_silently()
{
    request_reload(true);
}

void ResultsTab::request_reload(bool silent)
{
    if (m_jobs->closed()) {
        return;
    }
    m_pending_silent = m_pending_silent ? (*m_pending_silent && silent) : silent;
    m_debounce->stop();
    try_start_load();
}

void ResultsTab::showEvent(QShowEvent* event)
{
    WorkspaceTab::showEvent(event);
    if (m_jobs->closed()) {
        return;
    }
    if (m_released) {
        m_released = false;
        m_reload_when_shown.reset();
        refresh_data();
    } else if (m_reload_when_shown) {
        const bool silent = *m_reload_when_shown;
        m_reload_when_shown.reset();
        request_reload(silent);
    }
}

void ResultsTab::hideEvent(QHideEvent* event)
{
    WorkspaceTab::hideEvent(event);
    // A minimised window hides the page too, spontaneously: its table stays.
    if (!event->spontaneous()) {
        stop_load_while_hidden();
        release_while_hidden();
    }
}

void ResultsTab::release_while_hidden()
{
    if (m_jobs->closed() || m_loading_row->busy() || isVisible() || m_tables->daily_rows() < m_released_when_hidden_rows) {
        return;
    }
    // Dropped before the tables let their rows go, so that the texts they share end off the UI thread too.
    let_go_off_ui_thread(std::exchange(m_last_load, nullptr));
    m_last_load_range.reset();
    m_tables->release();
    m_released = true;
}

void ResultsTab::live_tick()
{
    if (m_jobs->closed() || !isVisible() || m_loading_row->busy()) {
        return;
    }
    const Filters range = filters();
    const domain::LocalDate now = today();
    if (range.from <= now && now <= range.to) {
        refresh_data_silently();
    }
}

void ResultsTab::set_loading(bool on, const QString& message, bool visible)
{
    m_loading_row->set_loading(on, message, visible);
}

void ResultsTab::refresh_employee_filter()
{
    application::EmployeeService* employees = &m_employees;
    m_jobs->run(
        kEmployeesKey,
        QStringLiteral("query"),
        kLoadTimeoutMs,
        [employees] { return employees->list_employees(false); },
        [this](const std::vector<application::EmployeeRecord>& list) { m_bar->set_employees(list); },
        [this](const application::ErrorInfo& error) {
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        });
}

void ResultsTab::set_cost_visibility(bool visible)
{
    m_costs_visible = visible;
    m_tables->set_cost_visibility(visible);
    if (m_loaded) {
        refresh_data();
    }
}

void ResultsTab::apply_zoom_layout(int zoom_percent)
{
    const int zoom = std::clamp(zoom_percent, 80, 170);
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    m_bar->apply_zoom_layout(zoom, width);
}

void ResultsTab::shutdown()
{
    if (m_jobs->closed()) {
        return;
    }
    m_jobs->close();
    m_debounce->stop();
    m_live_timer->stop();
    m_pending_silent.reset();
    set_loading(false, {}, false);
    m_jobs->shut_scope();
    m_last_load.reset();
    m_last_load_range.reset();
}

void ResultsTab::connect_runner()
{
    // A load refused because another owner's load held the key starts once that one is over.
    m_jobs->scope().connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString&) {
        if (key == kLoadKey && !m_jobs->closed()) {
            try_start_load();
        }
    });
    // An export shows how far it got.
    m_jobs->scope().connect(&ManagedTaskRunner::task_progress,
                     this,
                     [this](const QString& key, const QString&, int value, const QString&) {
                         if (key == kExportKey) {
                             m_loading_row->show_percent(value);
                         }
                     });
}

} // namespace velmora::ui
