#include "velmora/application/services/valuation/results_view_slices.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "velmora/application/services/valuation/report_service.h"

namespace velmora::application {

std::vector<std::set<std::int64_t>>
plan_results_slices(std::vector<ResultsEmployee> employees, std::int64_t days, ResultsSliceBudget budget)
{
    std::sort(employees.begin(), employees.end(), [](const ResultsEmployee& a, const ResultsEmployee& b) {
        return std::tie(a.name, a.id) < std::tie(b.name, b.id);
    });
    const std::size_t span = static_cast<std::size_t>(std::max<std::int64_t>(days, 1));
    std::vector<std::set<std::int64_t>> slices(1);
    std::size_t allowance = std::max<std::size_t>(budget.first, 1);
    for (std::size_t i = 0; i < employees.size(); ++i) {
        std::set<std::int64_t>& slice = slices.back();
        const bool same_name_as_before = i > 0 && employees[i].name == employees[i - 1].name;
        if (!slice.empty() && !same_name_as_before && slice.size() * span >= allowance) {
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
    if (!finished()) {
        const std::set<std::int64_t>& slice = m_slices[m_next++];
        const std::vector<AttendanceCycleRow> rows =
            slice.empty() ? std::vector<AttendanceCycleRow>{} : report.get_attendance_cycles_of(m_from, m_to, slice);
        ResultsTable part = table_of_cycles(report, rows, m_chosen, compensated_at_a_time);
        merge_rows(rows, *part.daily);
        for (AttendanceCycleSummaryRow& total : part.summary) {
            const std::int64_t employee = total.employee_id;
            m_totals.insert_or_assign(employee, std::move(total));
        }
        m_profiles.merge(part.profiles);
        m_modes.merge(part.modes);
    }
    auto table = std::make_shared<ResultsTable>();
    table->daily = m_daily;
    table->summary = summary();
    table->profiles = m_profiles;
    table->modes = m_modes;
    return table;
}

void ResultsSliceLoad::merge_rows(const std::vector<AttendanceCycleRow>& rows, const ResultsDailyTexts& texts)
{
    if (rows.empty()) {
        return;
    }
    std::vector<std::uint32_t> names;
    names.reserve(rows.size());
    for (const AttendanceCycleRow& row : rows) {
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
        bool take_new = kept == m_dates.size();
        if (!take_new && added < rows.size()) {
            const domain::LocalDate& date = rows[added].work_date;
            take_new = date > m_dates[kept] ||
                       (date == m_dates[kept] && m_names[names[added]] < m_names[m_name_of_row[kept]]);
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
