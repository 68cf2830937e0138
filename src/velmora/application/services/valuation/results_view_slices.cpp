/*
 * Values the results of a date range one slice of employees at a time, and later values again just
 * the employees whose inputs changed. Slices planned by name go through value_next, which merges
 * their rows into the texts kept so far and files totals, profiles and modes by employee; table
 * turns that state into a snapshot. m_daily, m_dates and m_name_of_row describe the same rows by
 * index, so they must change together. refresh needs every slice done and marks read before the
 * first one; it then replaces the rows of the outdated employees through the same merge.
 */
#include "velmora/application/services/valuation/results_view_slices.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/repositories/results_input_marks.h"

namespace velmora::application {

namespace {

/// True when a week of the range infers its rest days up to another day on `now` than on `before`: the days
/// worked so far in the current week tell the rest day of an employee without a fixed one, so moving the date
/// changes the rows of those weeks (every week between the two dates when it jumps).
bool rest_days_moved(const domain::LocalDate& from,
                     const domain::LocalDate& to,
                     const domain::LocalDate& before,
                     const domain::LocalDate& now)
{
    if (before == now) {
        return false;
    }
    // The walk starts at the week start of `from`, so a range that begins midweek has its first
    // week tested whole, and the last week tested is the one that holds `to`.
    for (domain::LocalDate monday = domain::week_start(from); monday <= to; monday = domain::add_days(monday, 7)) {
        const domain::LocalDate sunday = domain::add_days(monday, 6);
        // One week that differs is enough, since the caller then gives up on a partial refresh
        // altogether.
        if (domain::observed_sunday_evaluation_end(before, monday, sunday) !=
            domain::observed_sunday_evaluation_end(now, monday, sunday)) {
            return true;
        }
    }
    return false;
}

} // namespace

// With 10 days and the default budget the slices close at 100, 200, 400, 800, 1600 and then 2000
// employees each: the allowance doubles from 1000 until 20000 caps it.
std::vector<std::set<std::int64_t>>
plan_results_slices(std::vector<ResultsEmployee> employees, std::int64_t days, ResultsSliceBudget budget)
{
    // Sorting by name puts equal names side by side, which the test against the previous employee
    // relies on; the id settles their order, so the same employees give the same slices.
    std::sort(employees.begin(), employees.end(), [](const ResultsEmployee& a, const ResultsEmployee& b) {
        return std::tie(a.name, a.id) < std::tie(b.name, b.id);
    });
    // A range of no days counts as one day. A zero would keep the product below at 0 and never cut
    // a slice, and a negative count would wrap to a huge size.
    const std::size_t span = static_cast<std::size_t>(std::max<std::int64_t>(days, 1));
    std::vector<std::set<std::int64_t>> slices(1);
    std::size_t allowance = std::max<std::size_t>(budget.first, 1);
    for (std::size_t i = 0; i < employees.size(); ++i) {
        std::set<std::int64_t>& slice = slices.back();
        const bool same_name_as_before = i > 0 && employees[i].name == employees[i - 1].name;
        // The size is tested before the employee is added, so a slice can pass its allowance: with
        // 400 days and 1000 allowed, two employees make 800 and a third still joins. Equal names
        // hold off the cut, because merge_rows counts on a name staying within one slice.
        if (!slice.empty() && !same_name_as_before && slice.size() * span >= allowance) {
            // The inner maximum keeps a `most` below `first` from shrinking the slices: with 1000
            // and 500 the allowance stays at 1000.
            allowance = std::min(allowance * 2, std::max(budget.most, allowance));
            slices.emplace_back();
        }
        slices.back().insert(employees[i].id);
    }
    return slices;
}

ResultsSliceLoad::ResultsSliceLoad(const domain::LocalDate& from,
                                   const domain::LocalDate& to,
                                   CompensationModes chosen,
                                   std::vector<std::set<std::int64_t>> slices)
    : m_from(from)
    , m_to(to)
    , m_chosen(std::move(chosen))
    , m_slices(std::move(slices))
{}

std::shared_ptr<const ResultsTable> ResultsSliceLoad::add_next(const ReportService& report,
                                                               std::size_t compensated_at_a_time)
{
    value_next(report, compensated_at_a_time);
    return table();
}

void ResultsSliceLoad::value_next(const ReportService& report, std::size_t compensated_at_a_time)
{
    // A call after the last slice changes nothing, so add_next then gives the complete table
    // again.
    if (finished()) {
        return;
    }
    if (m_next == 0) {
        // Read before anything is valued: a change that lands meanwhile is then seen by the next refresh.
        std::optional<persistence::ResultsInputMarks> marks = report.input_marks(std::nullopt);
        // Without marks the load still runs to its end, but m_marks stays null and refresh will
        // answer none.
        if (marks) {
            m_marks = std::make_shared<const persistence::ResultsInputMarks>(std::move(*marks));
        }
    }
    const std::set<std::int64_t>& slice = m_slices[m_next++];
    const std::vector<AttendanceCycleRow> rows = value(report, slice);
    ResultsTable part = table_of_cycles(report, rows, m_chosen, compensated_at_a_time);
    // `rows` and the part's texts must list the same cycles in the same order: the merge compares
    // dates and names from the one and takes texts from the other by position.
    merge_rows(rows, *part.daily);
    keep_part(rows, part);
}

std::vector<AttendanceCycleRow> ResultsSliceLoad::value(const ReportService& report,
                                                        const std::set<std::int64_t>& employees)
{
    // The plan for no employees is a single empty slice, which ends here without a database read
    // or a word to the listener.
    if (employees.empty()) {
        return {};
    }
    if (m_on_valued) {
        m_on_valued(employees);
    }
    return report.get_attendance_cycles_of(m_from, m_to, employees);
}

// Totals overwrite what is held for an employee, while merging the maps leaves an entry already
// present as it is. Employees valued again must therefore be erased first, as refresh does, or
// their old profile and mode would stay.
void ResultsSliceLoad::keep_part(const std::vector<AttendanceCycleRow>& rows, ResultsTable& part)
{
    for (AttendanceCycleSummaryRow& total : part.summary) {
        const std::int64_t employee = total.employee_id;
        m_totals.insert_or_assign(employee, std::move(total));
    }
    m_profiles.merge(part.profiles);
    m_modes.merge(part.modes);
    for (const AttendanceCycleRow& row : rows) {
        if (!row.check_out) {
            m_clock_bound.insert(row.employee_id);
        }
    }
}

// Needs m_marks, which refresh checks beforehand. An empty set means that nothing moved, which is
// not the same as none. The reasons for valuing an employee again add up in one set, so someone
// with two of them is valued once.
std::optional<std::set<std::int64_t>> ResultsSliceLoad::outdated(const persistence::ResultsInputMarks& now,
                                                                 const CompensationModes& chosen) const
{
    // These changes can touch the rows of employees without a mark of their own, so no subset
    // would do and the comparison ends before looking at single employees.
    if (now.shared != m_marks->shared || rest_days_moved(m_from, m_to, m_marks->now.date, now.now.date)) {
        return std::nullopt;
    }
    std::set<std::int64_t> company;
    for (const std::set<std::int64_t>& slice : m_slices) {
        company.insert(slice.begin(), slice.end());
    }
    std::set<std::int64_t> out;
    // The marks may name employees outside the slices of this load; valuing those would bring rows
    // into the table that the load was not made for.
    const auto note = [&](std::int64_t employee) {
        if (company.count(employee) > 0) {
            out.insert(employee);
        }
    };
    for (const std::int64_t employee : now.marked_since) {
        note(employee);
    }
    // The marks are compared in both directions. With employees 7 and 8 before and 7 and 9 now,
    // this loop finds 9, and 7 too if its mark differs, while the next loop finds 8.
    for (const auto& [employee, mark] : now.employees) {
        const auto before = m_marks->employees.find(employee);
        if (before == m_marks->employees.end() || before->second != mark) {
            note(employee);
        }
    }
    for (const auto& [employee, mark] : m_marks->employees) {
        if (now.employees.count(employee) == 0) {
            note(employee);
        }
    }
    // An open cycle is valued up to the time the load read: with a clock that stands still, or a range that ended
    // before both times, its values have not moved.
    if (ReportService::open_cycles_valued_until(m_to, now.now) !=
        ReportService::open_cycles_valued_until(m_to, m_marks->now)) {
        for (const std::int64_t employee : m_clock_bound) {
            note(employee);
        }
    }
    // The modes in force now, as a load with `chosen` would reconcile them.
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles = m_profiles;
    // `profiles` is a copy, so whatever reconciling does to it leaves the loaded profiles alone.
    const CompensationModes in_force = reconcile_adjustment_modes(profiles, chosen);
    for (const auto& [employee, mode] : m_modes) {
        const auto now_mode = in_force.find(employee);
        if (now_mode == in_force.end() || now_mode->second != mode) {
            note(employee);
        }
    }
    return out;
}

// Works in two halves: first everything that can end in none, with the valuation itself, on local
// values; then the exchange of rows, totals and marks.
std::optional<std::size_t> ResultsSliceLoad::refresh(const ReportService& report,
                                                     const CompensationModes& chosen,
                                                     std::size_t compensated_at_a_time)
{
    if (!finished() || !m_marks) {
        return std::nullopt;
    }
    // Read before the employees are valued, for the same reason as in value_next: a write that
    // lands during the valuation still differs from these marks next time.
    std::optional<persistence::ResultsInputMarks> now = report.input_marks(m_marks->last_marking_id);
    if (!now) {
        return std::nullopt;
    }
    const std::optional<std::set<std::int64_t>> employees = outdated(*now, chosen);
    if (!employees) {
        return std::nullopt;
    }
    auto marks = std::make_shared<const persistence::ResultsInputMarks>(std::move(*now));
    // Marks and modes move forward even with nothing to value, so that the next refresh compares
    // with this reading and not with an older one.
    if (employees->empty()) {
        m_marks = std::move(marks);
        m_chosen = chosen;
        return 0;
    }
    const std::vector<AttendanceCycleRow> rows = value(report, *employees);
    // The rows kept and the new ones must never tie on a name: where they did, their order is the valuation's.
    std::set<std::uint32_t> kept_names;
    for (std::size_t row = 0; row < m_daily->size(); ++row) {
        if (employees->count(m_daily->employee_id(row)) == 0) {
            kept_names.insert(m_name_of_row[row]);
        }
    }
    for (const AttendanceCycleRow& row : rows) {
        // The index keeps the names of dropped rows too, so finding a name there is not enough; a
        // kept row must still use it. If employees 7 and 9 share a name and only 7 is outdated,
        // the refresh stops here; if both are, it goes on.
        const auto name = m_name_index.find(row.employee_name.str());
        if (name != m_name_index.end() && kept_names.count(name->second) > 0) {
            return std::nullopt;
        }
    }
    ResultsTable part = table_of_cycles(report, rows, chosen, compensated_at_a_time);

    // Nothing above changed the load; from here on nothing reads the database.
    drop_rows(*employees);
    // An employee who has no cycles any more gets nothing back from the merge, so erasing is what
    // takes the old total out of the summary. It also clears the open-cycle note of one whose
    // cycles have since been closed.
    for (const std::int64_t employee : *employees) {
        m_totals.erase(employee);
        m_profiles.erase(employee);
        m_modes.erase(employee);
        m_clock_bound.erase(employee);
    }
    merge_rows(rows, *part.daily);
    keep_part(rows, part);
    m_marks = std::move(marks);
    m_chosen = chosen;
    // The blocks of dropped rows stay in their chunks until the texts are written afresh.
    if (m_dropped_rows > m_daily->size() / 2) {
        m_daily = std::make_shared<const ResultsDailyTexts>(ResultsDailyTexts::compacted(*m_daily));
        m_dropped_rows = 0;
    }
    return employees->size();
}

// Filters the three row lists with one set of flags so that their indexes keep matching. m_names
// is left whole, because the rows kept point into it by position.
void ResultsSliceLoad::drop_rows(const std::set<std::int64_t>& employees)
{
    std::vector<bool> keep(m_daily->size());
    std::vector<domain::LocalDate> dates;
    std::vector<std::uint32_t> name_of_row;
    dates.reserve(m_dates.size());
    name_of_row.reserve(m_name_of_row.size());
    for (std::size_t row = 0; row < m_daily->size(); ++row) {
        keep[row] = employees.count(m_daily->employee_id(row)) == 0;
        if (keep[row]) {
            dates.push_back(m_dates[row]);
            name_of_row.push_back(m_name_of_row[row]);
        } else {
            ++m_dropped_rows;
        }
    }
    m_daily = std::make_shared<const ResultsDailyTexts>(ResultsDailyTexts::kept(*m_daily, keep));
    m_dates = std::move(dates);
    m_name_of_row = std::move(name_of_row);
}

// The table shares m_daily, which later steps replace and do not edit, so a table already handed
// out keeps its rows while the load goes on. The summary, profiles and modes are copies.
std::shared_ptr<const ResultsTable> ResultsSliceLoad::table() const
{
    auto table = std::make_shared<ResultsTable>();
    table->daily = m_daily;
    table->summary = summary();
    table->profiles = m_profiles;
    table->modes = m_modes;
    return table;
}

// A two-way merge that records, row by row, which list each row came from, then has the texts
// woven together by those flags.
void ResultsSliceLoad::merge_rows(const std::vector<AttendanceCycleRow>& rows, const ResultsDailyTexts& texts)
{
    if (rows.empty()) {
        return;
    }
    std::vector<std::uint32_t> names;
    names.reserve(rows.size());
    for (const AttendanceCycleRow& row : rows) {
        // A new name gets the present size of m_names as its index and is appended right after, so
        // the index is its position there; a known name gives its earlier index.
        const auto [entry, added] =
            m_name_index.try_emplace(row.employee_name.str(), static_cast<std::uint32_t>(m_names.size()));
        if (added) {
            m_names.push_back(row.employee_name.str());
        }
        names.push_back(entry->second);
    }
    // Both lists are in report order (work date descending, then name); a slice's names never appear in another
    // slice, so where date and name tie the rows kept come first.
    const std::size_t total = m_dates.size() + rows.size();
    std::vector<bool> from_new;
    from_new.reserve(total);
    std::vector<domain::LocalDate> dates;
    dates.reserve(total);
    std::vector<std::uint32_t> name_of_row;
    name_of_row.reserve(total);
    std::size_t kept = 0;
    std::size_t added = 0;
    while (kept < m_dates.size() || added < rows.size()) {
        // When the kept rows run out the new ones follow unconditionally; when the new ones run
        // out this stays false and the rest of the kept rows are taken.
        bool take_new = kept == m_dates.size();
        if (!take_new && added < rows.size()) {
            // With kept rows (day 3, B), (day 2, A) and new rows (day 3, A), (day 2, B) the flags
            // come out as new, kept, kept, new.
            const domain::LocalDate& date = rows[added].work_date;
            take_new =
                date > m_dates[kept] || (date == m_dates[kept] && m_names[names[added]] < m_names[m_name_of_row[kept]]);
        }
        from_new.push_back(take_new);
        if (take_new) {
            dates.push_back(rows[added].work_date);
            name_of_row.push_back(names[added]);
            ++added;
        } else {
            dates.push_back(m_dates[kept]);
            name_of_row.push_back(m_name_of_row[kept]);
            ++kept;
        }
    }
    m_daily = std::make_shared<const ResultsDailyTexts>(ResultsDailyTexts::interleaved(*m_daily, texts, from_new));
    m_dates = std::move(dates);
    m_name_of_row = std::move(name_of_row);
}

std::vector<AttendanceCycleSummaryRow> ResultsSliceLoad::summary() const
{
    // As `load_results_table` orders them: by lower-case name, equal ones in the order the rows first list them.
    std::vector<AttendanceCycleSummaryRow> out;
    out.reserve(m_totals.size());
    std::unordered_set<std::int64_t> listed;
    // Stops as soon as every total is listed, since further rows could add none.
    for (std::size_t row = 0; row < m_daily->size() && listed.size() < m_totals.size(); ++row) {
        const std::int64_t employee = m_daily->employee_id(row);
        const auto total = m_totals.find(employee);
        if (total != m_totals.end() && listed.insert(employee).second) {
            out.push_back(total->second);
        }
    }
    return in_name_order(std::move(out));
}

} // namespace velmora::application
