#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/formed_text.h"
#include "velmora/domain/shared_text.h"

namespace velmora::application {

/// One valued check-in to check-out cycle of an employee's work day. Built on request, never stored.
struct AttendanceCycleRow
{
    std::int64_t employee_id = 0;
    // Shared by every row of the employee or schedule in one call.
    domain::SharedText employee_name;
    domain::SharedText employee_code;
    domain::LocalDate work_date;
    domain::SharedText schedule_name;
    /// From 1 within the day result.
    int cycle = 0;
    std::optional<domain::LocalDateTime> check_in;
    std::optional<domain::LocalDateTime> check_out;
    /// "COMPLETE", "INCOMPLETE" or "INCONSISTENT".
    std::string status;
    std::vector<std::string> issues;
    std::int64_t worked_minutes = 0;
    std::int64_t break_minutes = 0;
    domain::MinutesText worked_display;
    domain::MinutesText break_display;
    /// Only an open cycle evaluated beyond the longest shift sets it.
    bool open_shift_over_threshold = false;
    /// The cycle's work time cut into pieces, in time order.
    std::vector<domain::CycleSegment> segments;

    std::int64_t overtime_minutes = 0;
    domain::MinutesText overtime_display;
    std::int64_t weekly_limit_minutes = 0;
    std::int64_t weekly_worked_accumulated_minutes = 0;
    std::int64_t weekly_overtime_minutes = 0;
    domain::MinutesText weekly_overtime_display;
    std::int64_t weekly_remaining_minutes = 0;
    domain::MinutesText weekly_remaining_display;
    /// Notes of the overtime negotiation, joined by " | "; empty when none applies.
    std::string negotiation_comment;

    domain::CycleValuation valuation;
};

/// "YYYY-MM-DD HH:MM:SS" (fraction only when not zero), empty when absent.
std::string row_time_text(const std::optional<domain::LocalDateTime>& value);

/// The time the cycle is placed at in its week: its check-in, else its check-out, else the start of its work date.
domain::LocalDateTime cycle_anchor(const AttendanceCycleRow& row);

/// Values the row from its own fields, replacing an earlier valuation.
void apply_surcharge_breakdown(AttendanceCycleRow& row,
                               const domain::LocalDate& valuation_date,
                               const domain::ValuationRules& rules);

} // namespace velmora::application
