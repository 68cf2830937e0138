#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/application/services/valuation/results_view.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
struct ResultsInputMarks;
}

namespace velmora::application {

/// An employee as the rows of a load name them.
struct ResultsEmployee
{
    std::int64_t id = 0;
    std::string name;
};

/// How much of a range one step of a load values, in employees times days: the first step little, so that its rows
/// show soon, each next one twice the one before up to `most`.
struct ResultsSliceBudget
{
    std::size_t first = 1000;
    std::size_t most = 20000;
};

/// The employees in the order the rows list them (by name, by code unit), cut into slices of growing size for a
/// range of `days` days. Employees of equal names share a slice. At least one slice, empty for no employees.
std::vector<std::set<std::int64_t>>
plan_results_slices(std::vector<ResultsEmployee> employees, std::int64_t days, ResultsSliceBudget budget = {});

/// A results load made a slice of employees at a time. Each employee's cycles, totals and modes are valued on their
/// own, so the slices together give the same table as `load_results_table` over all of them; the table so far lists
/// the rows of the slices valued in that table's order. Only one slice's cycles are held at a time. Used by one
/// thread at a time.
class ResultsSliceLoad
{
public:
    ResultsSliceLoad(const domain::LocalDate& from,
                     const domain::LocalDate& to,
                     CompensationModes chosen,
                     std::vector<std::set<std::int64_t>> slices);

    std::size_t slice_count() const
    {
        return m_slices.size();
    }
    std::size_t slices_done() const
    {
        return m_next;
    }
    bool finished() const
    {
        return m_next >= m_slices.size();
    }
    /// Values the next slice and gives the table of every slice valued so far. Reads the database: run it off the
    /// UI thread.
    std::shared_ptr<const ResultsTable> add_next(const ReportService& report,
                                                 std::size_t compensated_at_a_time = kCompensatedAtATime);
    /// `add_next` in its two steps: valuing the next slice (reads the database), then forming the table with its
    /// summary, which a caller that shows nothing before the last slice skips until then.
    void value_next(const ReportService& report, std::size_t compensated_at_a_time = kCompensatedAtATime);
    std::shared_ptr<const ResultsTable> table() const;

    /// Brings a finished load up to date with what is on file now and the modes `chosen` now, valuing again only
    /// the employees whose rows can have changed: those whose inputs were written since the load read their marks
    /// (markings, day results, corrections, leaves, schedule assignments, their own fields), those with a cycle
    /// still open once the time it is valued up to moved, and those whose mode in force differs. The
    /// table is then the one a new load would give. Reads the marks, never the inputs of the employees it keeps.
    /// Gives how many employees were valued again (0: the table is unchanged); none, and the load left as it was,
    /// when only a new load can tell: it is not finished, the report service reads no input marks, a setting,
    /// schedule or the company's list of employees changed, the date moved across a week of the range (its
    /// inferred rest days follow the date), or an employee valued again shares a name with one kept.
    /// Reads the database: run it off the UI thread.
    std::optional<std::size_t> refresh(const ReportService& report,
                                       const CompensationModes& chosen,
                                       std::size_t compensated_at_a_time = kCompensatedAtATime);

    /// Told of each set of employees valued (the seam that counts the valuation work).
    void on_valued(std::function<void(const std::set<std::int64_t>&)> listener)
    {
        m_on_valued = std::move(listener);
    }

private:
    void merge_rows(const std::vector<AttendanceCycleRow>& rows, const ResultsDailyTexts& texts);
    /// Takes the part's totals, profiles and modes, and notes the employees with rows that depend on the clock.
    void keep_part(const std::vector<AttendanceCycleRow>& rows, ResultsTable& part);
    std::vector<AttendanceCycleRow> value(const ReportService& report, const std::set<std::int64_t>& employees);
    /// The employees `refresh` values again, or none when a new load is needed.
    std::optional<std::set<std::int64_t>> outdated(const persistence::ResultsInputMarks& now,
                                                   const CompensationModes& chosen) const;
    /// Drops the rows of these employees from the daily texts and their order.
    void drop_rows(const std::set<std::int64_t>& employees);
    std::vector<AttendanceCycleSummaryRow> summary() const;

    domain::LocalDate m_from;
    domain::LocalDate m_to;
    CompensationModes m_chosen;
    std::vector<std::set<std::int64_t>> m_slices;
    std::size_t m_next = 0;

    std::shared_ptr<const ResultsDailyTexts> m_daily = std::make_shared<const ResultsDailyTexts>();
    /// The work date and name (an index into m_names) of each row of m_daily: what orders the rows.
    std::vector<domain::LocalDate> m_dates;
    std::vector<std::uint32_t> m_name_of_row;
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::uint32_t> m_name_index;
    std::unordered_map<std::int64_t, AttendanceCycleSummaryRow> m_totals;
    std::map<std::int64_t, CompensationAdjustmentProfile> m_profiles;
    CompensationModes m_modes;

    /// The input marks as read before the first slice was valued (or by the last refresh); none when not read.
    std::shared_ptr<const persistence::ResultsInputMarks> m_marks;
    /// Employees with an open cycle among their rows: its values follow the time.
    std::set<std::int64_t> m_clock_bound;
    /// Rows dropped since the texts were last written afresh: their blocks still take room.
    std::size_t m_dropped_rows = 0;
    std::function<void(const std::set<std::int64_t>&)> m_on_valued;
};

} // namespace velmora::application
