#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "velmora/application/services/valuation/results_view_slices.h"
#include "velmora/ui/results/results_filter_bar.h"

class QWidget;

namespace velmora::application {
class EmployeeService;
class ReportService;
} // namespace velmora::application

namespace velmora::ui {

class ResultsJobs;
class ResultsLoadingRow;
class ResultsTables;
class UiPrompts;

/// What the results tables show, brought in by jobs: a range valued a slice of employees at a time, the last load
/// kept so that a silent reload of its range values again only what changed, and an employee's adjustment mode
/// revalued on the table shown. The page decides when a load starts; this runs it.
class ResultsLoads : public QObject
{
    Q_OBJECT

public:
    /// How much of a range each job values, and how often the rows so far are put up while it loads.
    struct Pace
    {
        application::ResultsSliceBudget budget{};
        int shown_every_ms = 1000;
    };

    /// `page` owns this and parents its boxes; `superseded` tells whether the user has asked for another range or
    /// employee meanwhile, so that the slices left are not valued.
    ResultsLoads(application::ReportService& reports,
                 application::EmployeeService& employees,
                 ResultsJobs& jobs,
                 ResultsTables* tables,
                 ResultsLoadingRow* loading_row,
                 UiPrompts& prompts,
                 Pace pace,
                 std::function<bool()> superseded,
                 QWidget* page);
    ~ResultsLoads() override;

    /// Loads `range`; a silent load keeps the table shown until its last slice is in.
    void start(const ResultsFilters& range, bool silent);
    /// Gives up the load under way; whether it was silent, or nothing when none ran.
    std::optional<bool> stop();
    /// Revalues the table shown under a new mode of one employee.
    void change_adjustment_mode(qint64 employee_id, const QString& mode, const ResultsFilters& wanted);
    /// Drops the last load, off the UI thread; the next reload values its range whole.
    void forget_last_load();
    /// The range and employee of the table shown.
    const std::optional<ResultsFilters>& shown_range() const
    {
        return m_shown_range;
    }

Q_SIGNALS:
    /// The last slice of a load is shown.
    void loaded();
    /// The runner refused the load (its key still runs): it is to be asked for again, as silent as it was.
    void refused(bool silent);
    /// A job ended, whatever its outcome: a reload waiting for it may start.
    void job_ended();

private:
    struct SliceRun;
    void start_slice();
    void slice_valued(const std::shared_ptr<SliceRun>& run, bool finished);
    void end_load();

    application::ReportService& m_reports;
    application::EmployeeService& m_employees;
    ResultsJobs& m_jobs;
    ResultsTables* m_tables;
    ResultsLoadingRow* m_loading_row;
    UiPrompts& m_prompts;
    QWidget* m_page;
    Pace m_pace;
    std::function<bool()> m_superseded;
    /// The range and employee of the table shown: a mode change revalues those.
    std::optional<ResultsFilters> m_shown_range;
    /// The load under way, until its last slice is shown or it is given up.
    std::shared_ptr<SliceRun> m_run;
    /// The last load that finished, and its range: a silent reload of that range brings it up to date. Touched by
    /// the load's jobs only, one at a time.
    std::shared_ptr<application::ResultsSliceLoad> m_last_load;
    std::optional<ResultsFilters> m_last_load_range;
};

} // namespace velmora::ui
