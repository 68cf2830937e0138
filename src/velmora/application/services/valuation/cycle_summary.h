#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/domain/cycle_valuation.h"

namespace velmora::application {

/// Totals of one employee's valued cycles. Each sum adds the rows' rounded values and is not rounded again.
struct AttendanceCycleSummaryRow
{
    std::int64_t employee_id = 0;
    /// Name and code of the employee's first row.
    std::string employee_name;
    std::string employee_code;
    std::int64_t cycles_count = 0;
    /// Rows, not days: a day with a closed and an open cycle adds 1.
    std::int64_t provisional_cycles_count = 0;
    std::int64_t worked_minutes = 0;
    std::int64_t break_minutes = 0;
    std::int64_t overtime_minutes = 0;
    std::int64_t weekly_overtime_minutes = 0;
    /// By surcharge concept, in the order of domain::SurchargeConcept.
    std::array<std::int64_t, domain::kSurchargeConceptCount> concept_minutes{};
    std::array<double, domain::kSurchargeConceptCount> concept_values{};
    double base_work_value = 0.0;
    double total_surcharge_value = 0.0;
    double estimated_compensation_value = 0.0;
    double confirmed_compensation_value = 0.0;
    double provisional_compensation_value = 0.0;

    std::int64_t minutes_of(domain::SurchargeConcept concept_id) const
    {
        return concept_minutes[static_cast<std::size_t>(concept_id)];
    }
    double value_of(domain::SurchargeConcept concept_id) const
    {
        return concept_values[static_cast<std::size_t>(concept_id)];
    }

    bool operator==(const AttendanceCycleSummaryRow&) const = default;
};

/// One totals row per employee (a row's employee id read as given), ordered by the lower-cased name; equal names
/// keep the order in which the employees first appear.
std::vector<AttendanceCycleSummaryRow> summarize_cycle_rows(const std::vector<AttendanceCycleRow>& rows);

/// The rows ordered by the lower-cased name; equal names keep their order.
std::vector<AttendanceCycleSummaryRow> in_name_order(std::vector<AttendanceCycleSummaryRow> rows);

} // namespace velmora::application
