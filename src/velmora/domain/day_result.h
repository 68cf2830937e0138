#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// The schedule fields the day result reads.
struct DaySchedule
{
    std::int64_t id = 0;
    LocalTime expected_check_in;
    LocalTime expected_check_out;
    int expected_break_minutes = 0;
    int lateness_tolerance_minutes = 0;
    bool allow_overnight = false;
    bool allow_multiple_breaks = false;
    bool apply_overtime = false;
};

/// The settings values of one day, already read by the caller (each caller has its own fallbacks).
struct DaySettings
{
    std::int64_t max_shift_hours = 14;
    std::int64_t max_break_minutes = 180;
    bool schedule_informative_only = false;
    /// The weekly limit of the day's date.
    std::int64_t weekly_limit_minutes = 0;
    /// Resolved with the employee's own value only on a schedule-free day, so an out-of-range default fails there.
    std::int64_t default_workdays_per_week = 6;
    std::optional<std::int64_t> employee_workdays_per_week;
};

struct DayInput
{
    LocalDate work_date;
    /// The effective markings selected for the day.
    std::vector<EffectiveAttendanceEvent> kept;
    std::optional<DaySchedule> schedule;
    DaySettings settings;
    /// Worked minutes stored from the Monday of the week through the day before; read only on schedule-free days.
    std::int64_t prior_week_minutes = 0;
    /// Pending items that put the day in review.
    std::int64_t pending_items = 0;
};

/// The computed values of a day result.
struct DayResult
{
    std::optional<std::int64_t> schedule_id;
    std::optional<LocalDateTime> first_check_in;
    std::optional<LocalDateTime> last_check_out;
    std::int64_t worked_minutes = 0;
    std::int64_t break_minutes = 0;
    std::int64_t lateness_minutes = 0;
    std::int64_t overtime_minutes = 0;
    AttendanceStatus status = AttendanceStatus::INCOMPLETE;
    std::optional<std::string> novelty_notes;
    int source_event_count = 0;

    bool operator==(const DayResult&) const = default;
};

/// Schedules informative only, or no schedule: the day is valued against the weekly limit.
bool is_schedule_free_day(const DaySettings& settings, const std::optional<DaySchedule>& schedule);

/// Expected check-in to check-out (into the next day for an overnight schedule whose check-out is not later), whole
/// minutes less the break, never below 0. A non-overnight schedule that ends before it starts plans 0.
std::int64_t planned_minutes_for_day(const LocalDate& work_date, const DaySchedule& schedule);

/// The one day-result rule of the projection and of reprocessing. Empty when the day keeps no result (no kept
/// marking and nothing pending). Throws the workdays ValueError for a default outside 1..7 on a schedule-free day.
std::optional<DayResult> compute_day_result(const DayInput& input);

} // namespace velmora::domain
