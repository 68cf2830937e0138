// The results tab: its parts laid out and wired, the reload protocol (debounce, pending and live reloads) and the
// lifecycle. The filter row, the loading row, the loads and the actions are classes of their own.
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
#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/results/results_actions.h"
#include "velmora/ui/results/results_loads.h"
#include "velmora/ui/results/results_tables.h"

namespace velmora::ui {

namespace {

const QString kEmployeesKey = QStringLiteral("results-employees");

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
    , m_employees(employees)
    , m_clock(options.clock)
    , m_released_when_hidden_rows(options.released_when_hidden_rows)
{
    setObjectName(QStringLiteral("resultsTab"));
    m_prompts = options.prompts;
    // Prompts passed in stay the caller's; m_own_prompts is set only for the fallback and keeps it
    // alive as long as the tab.
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    m_jobs = std::make_unique<ResultsJobs>(runner, this);

    auto* root = new QVBoxLayout(this);
    // today() reads m_clock, which the initializer list has already set, so the bar's first range
    // follows the injected clock.
    m_bar = new ResultsFilterBar(this, today(), options.sharing != nullptr);
    root->addLayout(m_bar->row());
    m_loading_row = new ResultsLoadingRow(this);
    root->addWidget(m_loading_row);
    m_tables = new ResultsTables(this);
    root->addWidget(m_tables, 1);
    // The callback tells the loads whether a visible reload is waiting: it gives true when
    // m_pending_silent holds false, and false when it is empty or holds true.
    m_loads = new ResultsLoads(
        reports,
        employees,
        *m_jobs,
        m_tables,
        m_loading_row,
        *m_prompts,
        {options.slice_budget, options.slice_shown_every_ms},
        [this] { return m_pending_silent && !*m_pending_silent; },
        this);
    // A user id of 0 or below is passed on as no actor at all. The actions borrow the other parts,
    // so they are built after them.
    m_actions = new ResultsActions(reports,
                                   processing,
                                   employees,
                                   {options.sharing, options.consent_settings, std::move(options.temporary_root)},
                                   user.user_id > 0 ? std::optional<std::int64_t>(user.user_id) : std::nullopt,
                                   std::move(on_attendance_changed),
                                   {*m_jobs, m_bar, m_loading_row, m_tables, *m_prompts},
                                   this);
    // Dereferences and wires all five parts, so it has to come after the last of them is built.
    connect_parts();

    m_debounce = new QTimer(this);
    // Each start() begins the wait anew, so a burst of filter edits ends in one load: edits at 0
    // ms and 150 ms fire the timer once, at 370 ms.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kFilterDelayMs);
    connect(m_debounce, &QTimer::timeout, this, [this] { try_start_load(); });
    m_live_timer = new QTimer(this);
    m_live_timer->setInterval(kLiveReloadMs);
    connect(m_live_timer, &QTimer::timeout, this, [this] { live_tick(); });
    m_live_timer->start();

    m_tables->set_cost_visibility(true);
    m_actions->read_consent();
    // Until this is set filter_changed() returns early, so filter signals raised during
    // construction schedule no load.
    m_auto_reload = true;
    if (options.autoload) {
        refresh_employee_filter();
        refresh_data();
    }
}

ResultsTab::~ResultsTab()
{
    // Does nothing more when the owner has already shut the tab down, because shutdown() returns
    // once the jobs are closed.
    shutdown();
}

void ResultsTab::connect_parts()
{
    connect(m_bar, &ResultsFilterBar::query_requested, this, [this] { refresh_data(); });
    connect(m_bar, &ResultsFilterBar::reprocess_requested, this, [this] { reprocess_range(); });
    connect(
        m_bar, &ResultsFilterBar::export_requested, this, [this](const QString& format) { export_results(format); });
    connect(m_bar, &ResultsFilterBar::upload_requested, this, [this] { share_with_central(); });
    connect(m_bar, &ResultsFilterBar::consent_toggled, m_actions, &ResultsActions::store_consent);
    connect(m_bar, &ResultsFilterBar::filter_changed, this, [this] { filter_changed(); });
    // Busy and blocking differ: a busy page is only reported to the tables, while a blocking job
    // also disables them and the bar's actions.
    connect(m_loading_row, &ResultsLoadingRow::loading_changed, this, [this](bool busy, bool blocking) {
        m_tables->set_busy(busy);
        m_tables->setEnabled(!blocking);
        m_bar->set_actions_enabled(!blocking);
    });
    connect(m_tables, &ResultsTables::adjustment_mode_requested, this, [this](qint64 employee_id, const QString& mode) {
        m_loads->change_adjustment_mode(employee_id, mode, m_bar->filters());
    });
    // The page may have been hidden while the load ran. hideEvent() has passed by then, so the
    // size check is made again here.
    connect(m_loads, &ResultsLoads::loaded, this, [this] {
        m_loaded = true;
        release_while_hidden();
    });
    // A refused load goes back to waiting, but a request already waiting keeps its own kind: with
    // false pending, a refused silent load leaves false.
    connect(m_loads, &ResultsLoads::refused, this, [this](bool silent) {
        m_pending_silent = m_pending_silent.value_or(silent);
    });
    // A reload asked for while a job kept the page busy starts once it is over.
    connect(m_loads, &ResultsLoads::job_ended, this, [this] { try_start_load(); });
    connect(m_actions, &ResultsActions::job_ended, this, [this] { try_start_load(); });
    connect(m_actions, &ResultsActions::reload_requested, this, [this] { refresh_data(); });
}

void ResultsTab::reprocess_range()
{
    m_actions->reprocess_range();
}

void ResultsTab::export_results(const QString& format)
{
    m_actions->export_results(format);
}

void ResultsTab::share_with_central()
{
    m_actions->share_with_central();
}

// Lists the operations this page answers; an operation added to the enum is declined until it gets
// a case here.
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

void ResultsTab::filter_changed()
{
    if (!m_auto_reload || m_jobs->closed()) {
        return;
    }
    // A filter edit makes the waiting reload a visible one, even if a silent one was pending. If a
    // job ends before the delay is over, the load starts then, and the timer later finds nothing
    // pending.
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
    // Requests that pile up merge into one, which is silent only if all of them were: true with
    // true stays true, while true with false gives false.
    m_pending_silent = m_pending_silent ? (*m_pending_silent && silent) : silent;
    // The load reads the filters when it starts, so it covers the edit the debounce was waiting
    // on; left running, the timer would have nothing to add.
    m_debounce->stop();
    try_start_load();
}

void ResultsTab::showEvent(QShowEvent* event)
{
    WorkspaceTab::showEvent(event);
    if (m_jobs->closed()) {
        return;
    }
    // The rows were let go, so the reload is a visible one. It also stands in for a load given up
    // on leaving, hence the reset of m_reload_when_shown.
    if (m_released) {
        m_released = false;
        m_reload_when_shown.reset();
        refresh_data();
    } else if (m_reload_when_shown) {
        const bool silent = *m_reload_when_shown;
        // Copied and cleared before the request, so that the same load is not asked for again the
        // next time the page shows.
        m_reload_when_shown.reset();
        request_reload(silent);
    }
}

void ResultsTab::hideEvent(QHideEvent* event)
{
    WorkspaceTab::hideEvent(event);
    // A minimised window hides the page too, spontaneously: its table stays.
    if (!event->spontaneous()) {
        // The load is stopped first because release_while_hidden() does nothing while the loading
        // row is busy.
        stop_load_while_hidden();
        release_while_hidden();
    }
}

void ResultsTab::release_while_hidden()
{
    // Tables below the threshold stay in memory and reappear without a load. With the default of
    // 50000, a table of 49999 rows is kept and one of 50000 is released.
    if (m_jobs->closed() || m_loading_row->busy() || isVisible() ||
        m_tables->daily_rows() < m_released_when_hidden_rows) {
        return;
    }
    // Dropped before the tables let their rows go, so that the texts they share end off the UI thread too.
    m_loads->forget_last_load();
    m_tables->release();
    // Makes the next showEvent() load the range again; without it the page would come back with
    // its rows gone.
    m_released = true;
}

void ResultsTab::live_tick()
{
    // A tick that finds the page hidden or busy is dropped, not queued; the next one comes a full
    // interval later.
    if (m_jobs->closed() || !isVisible() || m_loading_row->busy()) {
        return;
    }
    const Filters range = m_bar->filters();
    const domain::LocalDate now = today();
    // Both ends count: for a range from the 1st to the 15th, the page still reloads on the 15th
    // and stops on the 16th.
    if (range.from <= now && now <= range.to) {
        refresh_data_silently();
    }
}

void ResultsTab::refresh_employee_filter()
{
    // The job captures the service and not the tab, so the work itself touches no widget; the bar
    // and the prompts are used only in the callbacks.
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
    // The columns change at once. Rows already loaded are then fetched again, while before the
    // first load there is nothing to refresh.
    m_tables->set_cost_visibility(visible);
    if (m_loaded) {
        refresh_data();
    }
}

void ResultsTab::apply_zoom_layout(int zoom_percent)
{
    // Values outside 80 to 170 are pulled to the nearer end, so 200 becomes 170 and 50 becomes 80.
    // The width is the larger of the tab's and its window's, as the tab may be narrower than the
    // window.
    const int zoom = std::clamp(zoom_percent, 80, 170);
    const int width = std::max(this->width(), window() != nullptr ? window()->width() : 0);
    m_bar->apply_zoom_layout(zoom, width);
}

void ResultsTab::shutdown()
{
    if (m_jobs->closed()) {
        return;
    }
    // Closed before anything else, so that signals raised by the later steps meet the closed()
    // checks and cannot start a load during the teardown.
    m_jobs->close();
    m_debounce->stop();
    m_live_timer->stop();
    m_pending_silent.reset();
    m_loading_row->set_loading(false, {}, false);
    m_jobs->shut_scope();
    m_loads->forget_last_load();
}

bool ResultsTab::shows_filtered_range() const
{
    // Empty until a load has put rows up, which counts as not showing the range.
    const std::optional<Filters>& shown = m_loads->shown_range();
    return shown && *shown == m_bar->filters();
}

void ResultsTab::try_start_load()
{
    // Safe to call at any job's end: with nothing pending it returns, and while the page is busy
    // the request stays in m_pending_silent for the next job_ended.
    if (m_jobs->closed() || !m_pending_silent || m_loading_row->busy()) {
        return;
    }
    // The first load is visible even if a silent one was asked for, since there are no earlier
    // rows to leave on screen meanwhile.
    const bool silent = *m_pending_silent && m_loaded;
    // Cleared before start(), because a refusal signalled from within it writes the request back;
    // clearing afterwards would lose that request.
    m_pending_silent.reset();
    m_loads->start(m_bar->filters(), silent);
}

void ResultsTab::stop_load_while_hidden()
{
    if (m_jobs->closed()) {
        return;
    }
    // Nobody sees the rows a load would still put up, and each one put up repaints the table whole: the load stops
    // here and starts again when the page shows. A shown load leaves a partial table, so that one is shown again.
    if (const std::optional<bool> silent = m_loads->stop()) {
        // Merged by the same rule as in request_reload(): one visible load among those given up
        // makes the later one visible.
        m_reload_when_shown = m_reload_when_shown ? (*m_reload_when_shown && *silent) : *silent;
    }
}

} // namespace velmora::ui
