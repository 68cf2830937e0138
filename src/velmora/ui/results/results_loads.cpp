// The results page's loads: a range is valued a slice of employees at a time, each slice in its own job. A shown
// load puts every slice's table up as it comes, the first soon after the page asks; a silent reload keeps the table
// shown until its last slice is in and then changes only what differs.
#include "velmora/ui/results/results_loads.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/results_view.h"
#include "velmora/application/services/valuation/results_view_slices.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/results/results_jobs.h"
#include "velmora/ui/results/results_loading_row.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"

namespace velmora::ui {

namespace {

const QString kLoadKey = QStringLiteral("results-load");
const QString kLoadingText = QStringLiteral("Consultando asistencia...");
constexpr const char* kLogger = "velmora.ui.results";

/// What one slice's job hands to the UI thread.
struct SliceStep
{
    std::size_t done = 0;
    std::size_t count = 0;
    bool finished = false;
    /// The table so far, made ready; none for the slices of a silent reload before its last.
    std::shared_ptr<const ResultsShown> shown;
};

/// The employees a load values, a slice at a time: the chosen employee alone, or the whole company in slices the
/// budget allows.
std::vector<std::set<std::int64_t>> plan_slices(domain::LocalDate from,
                                                domain::LocalDate to,
                                                std::optional<std::int64_t> employee_id,
                                                application::EmployeeService& employees,
                                                const application::ResultsSliceBudget& budget)
{
    if (employee_id) {
        return {{*employee_id}};
    }
    std::vector<application::ResultsEmployee> company;
    for (application::EmployeeRecord& employee : employees.list_employees(true)) {
        company.push_back({employee.id, std::move(employee.full_name)});
    }
    return application::plan_results_slices(std::move(company), domain::days_between(from, to) + 1, budget);
}

} // namespace

struct ResultsLoads::SliceRun
{
    ResultsFilters range;
    bool silent = false;
    /// The rows shown as loaded and the table shown when the load began: a silent reload compares its table with
    /// it, and every table of the load keeps those rows as loaded.
    ResultsSnapshot before;
    application::CompensationModes chosen;
    /// Made and used by the slices' jobs only, one after another.
    std::shared_ptr<application::ResultsSliceLoad> load;
    /// The last load of the same range, which a silent reload brings up to date instead of valuing it all again;
    /// used by the first job only.
    std::shared_ptr<application::ResultsSliceLoad> previous;
    bool next_wanted = false;
    /// Since a table of the load with rows was last shown; invalid before the first.
    QElapsedTimer since_shown;
};

ResultsLoads::ResultsLoads(application::ReportService& reports,
                           application::EmployeeService& employees,
                           ResultsJobs& jobs,
                           ResultsTables* tables,
                           ResultsLoadingRow* loading_row,
                           UiPrompts& prompts,
                           Pace pace,
                           std::function<bool()> superseded,
                           QWidget* page)
    : QObject(page)
    , m_reports(reports)
    , m_employees(employees)
    , m_jobs(jobs)
    , m_tables(tables)
    , m_loading_row(loading_row)
    , m_prompts(prompts)
    , m_page(page)
    , m_pace(pace)
    , m_superseded(std::move(superseded))
{
    // A load refused because another owner's load held the key starts once that one is over.
    m_jobs.scope().connect(&ManagedTaskRunner::task_finished, this, [this](const QString& key, const QString&) {
        if (key == kLoadKey) {
            Q_EMIT job_ended();
        }
    });
}

ResultsLoads::~ResultsLoads() = default;

void ResultsLoads::start(const ResultsFilters& range, bool silent)
{
    auto run = std::make_shared<SliceRun>();
    run->range = range;
    run->silent = silent;
    m_loading_row->set_loading(true, kLoadingText, !run->silent);
    run->before = m_tables->snapshot();
    run->chosen = m_tables->table()->modes;
    if (!run->silent) {
        // The old table stays referenced by the tables until the first slice replaces it.
        run->before.table.reset();
    }
    if (run->silent && m_last_load && m_last_load_range && *m_last_load_range == run->range) {
        run->previous = m_last_load;
    } else {
        forget_last_load();
    }
    m_run = run;
    start_slice();
}

void ResultsLoads::forget_last_load()
{
    let_go_off_ui_thread(std::exchange(m_last_load, nullptr));
    m_last_load_range.reset();
}

void ResultsLoads::start_slice()
{
    const std::shared_ptr<SliceRun> run = m_run;
    run->next_wanted = false;
    application::ReportService* reports = &m_reports;
    application::EmployeeService* employees = &m_employees;
    const application::ResultsSliceBudget budget = m_pace.budget;
    // A shown load compares each table with the one on screen; a silent one with the table it began from.
    ResultsSnapshot before =
        run->silent ? run->before
                    : ResultsSnapshot{m_tables->table(), run->before.original_keys, m_tables->cost_visibility()};
    const bool started = m_jobs.run(
        kLoadKey,
        QStringLiteral("query"),
        ResultsTab::kLoadTimeoutMs,
        [reports, employees, budget, run, before](TaskContext& context) mutable {
            bool valued = false;
            bool said = false;
            if (!run->load && run->previous) {
                context.report_progress(10, "Consultando asistencia");
                said = true;
                const std::optional<std::size_t> revalued = run->previous->refresh(*reports, run->chosen);
                if (revalued) {
                    run->load = run->previous;
                    valued = true;
                }
                run->previous.reset();
                if (revalued == std::size_t{0}) {
                    // Nothing on file changed what the table shows: it stays as it is.
                    context.report_progress(75, "Preparando resumen");
                    context.report_progress(100, "Consulta lista");
                    before.table.reset();
                    return SliceStep{run->load->slices_done(), run->load->slice_count(), true, nullptr};
                }
            }
            if (!run->load) {
                const ResultsFilters& range = run->range;
                run->load = std::make_shared<application::ResultsSliceLoad>(
                    range.from,
                    range.to,
                    run->chosen,
                    plan_slices(range.from, range.to, range.employee_id, *employees, budget));
            }
            // The slices share the steps from 10 to 75; the summary of the whole range is formed at 75.
            if (!valued) {
                const std::size_t count = std::max<std::size_t>(run->load->slice_count(), 1);
                if (!said) {
                    context.report_progress(static_cast<int>(10 + 65 * run->load->slices_done() / count),
                                            "Consultando asistencia");
                }
                run->load->value_next(*reports);
            }
            SliceStep step{run->load->slices_done(), run->load->slice_count(), run->load->finished(), nullptr};
            if (step.finished) {
                context.report_progress(75, "Preparando resumen");
            }
            if (!run->silent || step.finished) {
                step.shown = std::make_shared<const ResultsShown>(ResultsTables::prepare(run->load->table(), before));
            }
            if (step.finished) {
                context.report_progress(100, "Consulta lista");
            }
            // The table shown until now goes with the tables' own reference, whenever the runner drops this job.
            before.table.reset();
            return step;
        },
        [this, run](const SliceStep& step) {
            // Its rows and summary were built in the job: they go on a pool thread once the runner has let the
            // step go, whether shown or not.
            if (step.shown) {
                QTimer::singleShot(0, this, [shown = step.shown]() mutable { let_go_off_ui_thread(std::move(shown)); });
            }
            if (run != m_run) {
                return;
            }
            // The bar first: it repaints at once, and before the new rows it repaints only itself.
            if (!run->silent && !step.finished) {
                m_loading_row->show_steps(static_cast<int>(step.done), static_cast<int>(step.count));
            }
            // Every new table repaints the page whole: the rows so far are put up at most that often, the first
            // rows and the last slice at once.
            const bool due =
                step.finished || !run->since_shown.isValid() || run->since_shown.elapsed() >= m_pace.shown_every_ms;
            if (step.shown && due) {
                m_tables->show_table(*step.shown);
                m_shown_range = run->range;
                if (step.shown->table->daily->size() > 0) {
                    run->since_shown.start();
                }
            }
            slice_valued(run, step.finished);
        },
        [this, run](const application::ErrorInfo& error) {
            if (run != m_run) {
                return;
            }
            // A load given up half way is no base for the next reload.
            forget_last_load();
            end_load();
            if (run->silent) {
                diagnostics::log(
                    diagnostics::LogLevel::WARNING, kLogger, "silent results refresh failed: " + error.message);
            } else {
                m_prompts.critical(m_page, QStringLiteral("Error"), QString::fromStdString(error.message));
            }
        },
        [this, run] {
            // The next slice waits for the key this job held.
            if (run == m_run && run->next_wanted) {
                start_slice();
            }
            Q_EMIT job_ended();
        });
    if (!started) {
        // Tried again once the key is free.
        end_load();
        Q_EMIT refused(run->silent);
    }
}

void ResultsLoads::slice_valued(const std::shared_ptr<SliceRun>& run, bool finished)
{
    if (finished) {
        let_go_off_ui_thread(std::exchange(m_last_load, run->load));
        m_last_load_range = run->range;
        end_load();
        Q_EMIT loaded();
        return;
    }
    // Asked for another range or employee: the slices left are not valued.
    if (m_superseded()) {
        end_load();
        return;
    }
    if (!run->silent) {
        // The rows so far can be read and scrolled; what needs the whole table (exports, modes) waits.
        m_tables->setEnabled(true);
    }
    run->next_wanted = true;
}

std::optional<bool> ResultsLoads::stop()
{
    if (!m_run) {
        return std::nullopt;
    }
    const bool silent = m_run->silent;
    end_load();
    m_jobs.scope().cancel(kLoadKey);
    return silent;
}

void ResultsLoads::end_load()
{
    m_run.reset();
    m_loading_row->set_loading(false, {}, false);
}

void ResultsLoads::change_adjustment_mode(qint64 employee_id, const QString& mode, const ResultsFilters& wanted)
{
    if (m_loading_row->busy()) {
        return;
    }
    application::ReportService* reports = &m_reports;
    ResultsSnapshot before = m_tables->snapshot();
    const ResultsFilters range = m_shown_range.value_or(wanted);
    // Revaluing reads the rates and claims, so it runs as a job; the tables ignore choices meanwhile.
    m_loading_row->set_loading(true, {}, false);
    const bool started = m_jobs.run(
        QStringLiteral("results-adjust"),
        QStringLiteral("query"),
        ResultsTab::kLoadTimeoutMs,
        [reports, before, range, employee_id, mode = mode.toStdString()]() mutable {
            std::shared_ptr<const application::ResultsTable> table =
                application::with_employee_mode(*reports, *before.table, range.from, range.to, employee_id, mode);
            if (!table) {
                // The employee's cycles changed since they were shown: the whole range again, under the new mode.
                application::CompensationModes modes = before.table->modes;
                modes[employee_id] = mode;
                table = std::make_shared<const application::ResultsTable>(
                    application::load_results_table(*reports, range.from, range.to, range.employee_id, modes));
            }
            ResultsShown shown = ResultsTables::prepare(std::move(table), before);
            before.table.reset();
            return shown;
        },
        [this](const ResultsShown& shown) {
            m_loading_row->set_loading(false, {}, false);
            m_tables->show_table(shown);
        },
        [this](const application::ErrorInfo& error) {
            m_loading_row->set_loading(false, {}, false);
            m_tables->show_again();
            m_prompts.critical(m_page, QStringLiteral("Error"), QString::fromStdString(error.message));
        },
        [this] { Q_EMIT job_ended(); });
    if (!started) {
        m_loading_row->set_loading(false, {}, false);
        m_tables->show_again();
    }
}

} // namespace velmora::ui
