#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/shared_text.h"

// The stages of a valuation call that carry its rules, each on the rows of one day or one employee.
namespace velmora::application {

/// The working fields of a cycle that never leave the valuation.
struct CycleWork
{
    /// The minutes the weekly count takes from the cycle.
    std::int64_t weekly_policy_worked_minutes = 0;
    /// The negotiation's note of the cycle's day; empty when none applies.
    std::string day_note;
    /// Position of the cycle's day result in the call's read: the report order keeps the read's order among equals.
    std::size_t result_position = 0;
};

/// What one day's cycles are cut with, beside the day's interpretation.
struct DayCycleFacts
{
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    domain::SharedText employee_name;
    domain::SharedText employee_code;
    domain::SharedText schedule_name;
    /// The schedule's working weekdays; none on a schedule-free day.
    const std::optional<std::vector<int>>* active_weekdays = nullptr;
    int observed_weekday = 6;
    bool schedule_free = false;
    int max_shift_hours = 16;
    std::size_t result_position = 0;
};

/// Appends a row per cycle of the day, its work time already cut into pieces, and a working entry beside each.
/// Rows are large, so they are built in place at the end of `rows`.
void append_day_cycles(std::vector<AttendanceCycleRow>& rows,
                       std::vector<CycleWork>& work,
                       const domain::AttendanceInterpretation& interpretation,
                       const DayCycleFacts& facts,
                       const domain::ValuationRules& rules);

/// A schedule-free day's default target: the weekly limit shared over the employee's workdays, a half rounded to
/// the even neighbour; none without a limit.
std::int64_t schedule_free_day_target(std::int64_t weekly_limit_minutes, int workdays);

/// A day with a schedule: the minutes past the planned ones are overtime, counted across the day's cycles in order;
/// a schedule without overtime gives none. Every worked minute counts for the week.
void set_daily_overtime_with_schedule(std::span<AttendanceCycleRow> rows,
                                      std::span<CycleWork> work,
                                      std::int64_t planned_minutes,
                                      bool apply_overtime);

/// A schedule-free day: the minutes past the day's target (the negotiated plan when set) are overtime, capped by the
/// minutes accepted in the negotiation and taken from the last cycles first. Accepted overtime leaves the weekly
/// count; the negotiation's note is kept on each cycle for the week's comment.
void set_daily_overtime_schedule_free(std::span<AttendanceCycleRow> rows,
                                      std::span<CycleWork> work,
                                      const domain::LocalDate& work_date,
                                      std::int64_t default_target_minutes,
                                      const WeeklyNegotiation& negotiation);

/// Numbers the day's cycles from 1 and writes their minute texts.
void number_day_cycles(std::span<AttendanceCycleRow> rows);

/// Weekly overtime of one employee's rows: a running count per Monday-to-Sunday week in the order of the cycles'
/// anchors, each cycle against the limit of its own date; the week's negotiation notes are joined onto the rows they
/// concern.
void set_weekly_overtime(std::span<AttendanceCycleRow> rows,
                         std::span<const CycleWork> work,
                         const std::function<std::int64_t(const domain::LocalDate&)>& weekly_limit_minutes);

/// Keeps the rows dated inside [from_date, to_date] in report order: date descending, then name, then cycle, then
/// their day result's position in the read. Rows are put in that order in place, each moved at most twice.
void keep_in_report_order(std::vector<AttendanceCycleRow>& rows,
                          std::span<const CycleWork> work,
                          const domain::LocalDate& from_date,
                          const domain::LocalDate& to_date);

/// Appends a note to a " | "-joined comment unless one of its parts already equals it.
void append_note(std::string& comment, const std::string& note);

} // namespace velmora::application
