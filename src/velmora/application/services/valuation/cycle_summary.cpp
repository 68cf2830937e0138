/*
 * Folds valued cycle rows into one totals row per employee and gives those totals a JSON form. The
 * rows pass once through summarize_cycle_rows, which groups them by employee id in order of first
 * appearance and hands the result to in_name_order for the final order. The two ReportService
 * methods are thin entries to that path: one takes rows the caller already has, the other reads
 * the cycles first. Nothing is kept between calls.
 */
#include "velmora/application/services/valuation/cycle_summary.h"

#include <algorithm>
#include <map>

#include "velmora/application/services/valuation/cycle_summary_json.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/text.h"

namespace velmora::application {

std::vector<AttendanceCycleSummaryRow> summarize_cycle_rows(const std::vector<AttendanceCycleRow>& rows)
{
    std::vector<AttendanceCycleSummaryRow> out;
    // Positions are stored rather than pointers, because growing `out` may move its rows. Ids 7,
    // 3, 7 get positions 0, 1, 0, so the result has two rows with cycle counts 2 and 1.
    std::map<std::int64_t, std::size_t> position_of;
    for (const auto& row : rows) {
        // The size before the append is the place a new employee will take; for a known id emplace
        // changes nothing and returns the existing entry.
        auto [it, inserted] = position_of.emplace(row.employee_id, out.size());
        if (inserted) {
            AttendanceCycleSummaryRow& first = out.emplace_back();
            first.employee_id = row.employee_id;
            first.employee_name = row.employee_name.str();
            first.employee_code = row.employee_code.str();
        }
        AttendanceCycleSummaryRow& sum = out[it->second];
        const domain::CycleValuation& v = row.valuation;
        ++sum.cycles_count;
        if (v.is_provisional) {
            ++sum.provisional_cycles_count;
        }
        sum.worked_minutes += row.worked_minutes;
        sum.break_minutes += row.break_minutes;
        sum.overtime_minutes += row.overtime_minutes;
        sum.weekly_overtime_minutes += row.weekly_overtime_minutes;
        for (std::size_t i = 0; i < domain::kSurchargeConceptCount; ++i) {
            sum.concept_minutes[i] += v.concepts[i].minutes;
            sum.concept_values[i] += v.concepts[i].value;
        }
        sum.base_work_value += v.base_work_value;
        sum.total_surcharge_value += v.total_surcharge_value;
        sum.estimated_compensation_value += v.estimated_compensation_value;
        sum.confirmed_compensation_value += v.confirmed_compensation_value;
        sum.provisional_compensation_value += v.provisional_compensation_value;
    }
    return in_name_order(std::move(out));
}

std::vector<AttendanceCycleSummaryRow> in_name_order(std::vector<AttendanceCycleSummaryRow> out)
{
    // Keys are lowered once per row instead of at each comparison, and match `out` by index. Names
    // "Bea" and "ana" give keys "bea" and "ana" and the order 1, 0.
    std::vector<std::string> keys;
    keys.reserve(out.size());
    for (const auto& sum : out) {
        keys.push_back(domain::to_lower(sum.employee_name));
    }
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Equal names keep their incoming order only because the sort is stable; std::sort would not
    // promise it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<AttendanceCycleSummaryRow> sorted;
    sorted.reserve(out.size());
    for (const std::size_t index : order) {
        // Each index occurs once in `order`, so no row is read after it was moved from.
        sorted.push_back(std::move(out[index]));
    }
    return sorted;
}

domain::Json to_json(const AttendanceCycleSummaryRow& row)
{
    domain::Json out = domain::Json::object();
    out["employee_id"] = row.employee_id;
    out["employee_name"] = row.employee_name;
    out["employee_code"] = row.employee_code;
    out["cycles_count"] = row.cycles_count;
    out["provisional_cycles_count"] = row.provisional_cycles_count;
    const auto minutes = [&](const char* key, std::int64_t value, const char* display_key) {
        out[key] = value;
        out[display_key] = domain::row_minutes_text(value);
    };
    minutes("worked_minutes", row.worked_minutes, "worked_display");
    minutes("break_minutes", row.break_minutes, "break_display");
    minutes("overtime_minutes", row.overtime_minutes, "overtime_display");
    minutes("weekly_overtime_minutes", row.weekly_overtime_minutes, "weekly_overtime_display");
    for (std::size_t i = 0; i < domain::kSurchargeConceptCount; ++i) {
        // The cast relies on the concepts being numbered from 0 without gaps, as the arrays are
        // indexed by the same numbers. The money text takes the plain `_display` suffix, so the
        // duration text needs `_minutes_display` to keep its own key.
        const std::string key(domain::surcharge_key(static_cast<domain::SurchargeConcept>(i)));
        out[key + "_minutes"] = row.concept_minutes[i];
        out[key + "_minutes_display"] = domain::row_minutes_text(row.concept_minutes[i]);
        out[key + "_value"] = row.concept_values[i];
        out[key + "_display"] = domain::format_money(row.concept_values[i]);
    }
    const auto money = [&](const char* key, double value, const char* display_key) {
        out[key] = value;
        out[display_key] = domain::format_money(value);
    };
    money("base_work_value", row.base_work_value, "base_work_display");
    money("total_surcharge_value", row.total_surcharge_value, "total_surcharge_display");
    money("estimated_compensation_value", row.estimated_compensation_value, "estimated_compensation_display");
    money("confirmed_compensation_value", row.confirmed_compensation_value, "confirmed_compensation_display");
    money("provisional_compensation_value", row.provisional_compensation_value, "provisional_compensation_display");
    return out;
}

std::vector<AttendanceCycleSummaryRow>
ReportService::summarize_attendance_cycles(const std::vector<AttendanceCycleRow>& rows)
{
    return summarize_cycle_rows(rows);
}

std::vector<AttendanceCycleSummaryRow> ReportService::get_attendance_cycle_summary(
    const domain::LocalDate& from_date, const domain::LocalDate& to_date, std::optional<std::int64_t> employee_id) const
{
    // An employee without a cycle in the range gets no row, since rows are created only from
    // cycles found.
    return summarize_cycle_rows(get_attendance_cycles(from_date, to_date, employee_id));
}

} // namespace velmora::application
