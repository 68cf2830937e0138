/*
 * Copies stored adjustments, schedules and day results field by field into the value structs the
 * domain rules read. The functions keep no state and run no query, and each list version calls its
 * single-row version per element, so a field added there reaches both. A stored field not assigned
 * here is lost to those rules.
 */
#include "velmora/persistence/domain_values.h"

#include <string>

namespace velmora::persistence {

// Type and status go from enum to text, and std::string gives the row its own copy. Employee and
// work date are not carried over, so rows of several days cannot be told apart afterwards.
domain::EventAdjustmentRow to_event_adjustment_row(const Adjustment& adjustment)
{
    domain::EventAdjustmentRow row;
    row.id = adjustment.id;
    row.request_id = adjustment.request_id;
    row.target_raw_event_id = adjustment.target_raw_event_id;
    row.adjustment_type = std::string(domain::to_text(adjustment.adjustment_type));
    row.status = std::string(domain::to_text(adjustment.status));
    row.approved_at = adjustment.approved_at;
    row.new_value = adjustment.new_value;
    return row;
}

// Nothing is filtered: each adjustment is converted whatever its status.
std::vector<domain::EventAdjustmentRow> to_event_adjustment_rows(const std::vector<Adjustment>& adjustments)
{
    std::vector<domain::EventAdjustmentRow> rows;
    rows.reserve(adjustments.size());
    for (const auto& adjustment : adjustments) {
        rows.push_back(to_event_adjustment_row(adjustment));
    }
    return rows;
}

// The active flag and weekdays are not copied, so an inactive schedule converts like an active
// one.
domain::DaySchedule to_day_schedule(const WorkSchedule& schedule)
{
    domain::DaySchedule out;
    out.id = schedule.id;
    out.expected_check_in = schedule.expected_check_in;
    out.expected_check_out = schedule.expected_check_out;
    out.expected_break_minutes = schedule.expected_break_minutes;
    out.lateness_tolerance_minutes = schedule.lateness_tolerance_minutes;
    out.allow_overnight = schedule.allow_overnight;
    out.allow_multiple_breaks = schedule.allow_multiple_breaks;
    out.apply_overtime = schedule.apply_overtime;
    return out;
}

// Reads just fields that read_attendance_day_facts fills, so the shorter read is enough here.
domain::DayAttendance to_day_attendance(const AttendanceResult& result)
{
    domain::DayAttendance out;
    out.work_date = result.work_date;
    out.first_check_in = result.first_check_in;
    out.last_check_out = result.last_check_out;
    out.source_event_count = result.source_event_count;
    out.worked_minutes = result.worked_minutes;
    out.break_minutes = result.break_minutes;
    out.overtime_minutes = result.overtime_minutes;
    return out;
}

std::vector<domain::DayAttendance> to_day_attendances(const std::vector<AttendanceResult>& results)
{
    std::vector<domain::DayAttendance> out;
    out.reserve(results.size());
    for (const auto& result : results) {
        out.push_back(to_day_attendance(result));
    }
    return out;
}

} // namespace velmora::persistence
