/*
 * Works out one day's result from its kept markings, its settings and an optional schedule.
 * compute_day_result has the markings interpreted first, then measures overtime by one of two
 * routes: against the weekly limit on a schedule-free day, or against planned_minutes_for_day on a
 * scheduled one, where lateness counts too. Notes from the interpretation and from the limits are
 * gathered on the way and joined at the end.
 */
#include "velmora/domain/day_result.h"

#include <algorithm>

#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/labour_law.h"

namespace velmora::domain {

bool is_schedule_free_day(const DaySettings& settings, const std::optional<DaySchedule>& schedule)
{
    return settings.schedule_informative_only || !schedule;
}

std::int64_t planned_minutes_for_day(const LocalDate& work_date, const DaySchedule& schedule)
{
    const LocalDateTime start = combine(work_date, schedule.expected_check_in);
    LocalDateTime end = combine(work_date, schedule.expected_check_out);
    // An end not after the start falls on the next day: 22:00 to 06:00 with a 30 minute break
    // plans 480 - 30 = 450. Equal times span a full 24 hours. Without allow_overnight the span
    // stays as it is and the floor below makes a negative plan 0.
    if (schedule.allow_overnight && !(end > start)) {
        end = combine(add_days(work_date, 1), schedule.expected_check_out);
    }
    return std::max<std::int64_t>(0, whole_minutes_between(start, end) - schedule.expected_break_minutes);
}

std::optional<DayResult> compute_day_result(const DayInput& input)
{
    // Pending items alone still give a result, so that the day shows as in review.
    if (input.kept.empty() && input.pending_items == 0) {
        return std::nullopt;
    }
    const DaySettings& settings = input.settings;
    const bool schedule_free = is_schedule_free_day(settings, input.schedule);
    // The schedule may be dereferenced here because a day that is not schedule-free has one.
    const bool allow_multiple_breaks = schedule_free || input.schedule->allow_multiple_breaks;
    // The projection hands the kept markings in order; only another order needs a sorted copy.
    const auto interpretation =
        in_time_then_id_order(input.kept)
            ? interpret_ordered_attendance_events(input.kept, std::nullopt, allow_multiple_breaks)
            : interpret_attendance_events(input.kept, std::nullopt, allow_multiple_breaks);

    DayResult result;
    result.worked_minutes = interpretation.worked_minutes();
    result.break_minutes = interpretation.break_minutes();
    std::vector<std::string> notes;
    for (const auto& issue : interpretation.issues()) {
        notes.push_back(issue.display());
    }

    if (schedule_free) {
        const int workdays =
            resolve_employee_workdays_per_week(settings.employee_workdays_per_week, settings.default_workdays_per_week);
        result.overtime_minutes = schedule_free_overtime_minutes(
            result.worked_minutes, settings.weekly_limit_minutes, workdays, input.prior_week_minutes);
    } else {
        const DaySchedule& schedule = *input.schedule;
        // Lateness starts after the tolerance: expected at 08:00 with 10 minutes tolerated, an
        // arrival at 08:15 is 5 minutes late. Without a check-in the field keeps its default.
        if (const auto first_check_in = interpretation.first_check_in()) {
            const auto tolerated =
                add_minutes(combine(input.work_date, schedule.expected_check_in), schedule.lateness_tolerance_minutes);
            result.lateness_minutes = whole_minutes_between(tolerated, *first_check_in);
        }
        if (schedule.apply_overtime) {
            result.overtime_minutes =
                std::max<std::int64_t>(0, result.worked_minutes - planned_minutes_for_day(input.work_date, schedule));
        }
    }

    // The limits only annotate; they change neither the minutes nor the status.
    if (result.worked_minutes > settings.max_shift_hours * 60) {
        notes.push_back("Jornada supera límite global de " + std::to_string(settings.max_shift_hours) + "h");
    }
    if (result.break_minutes > settings.max_break_minutes) {
        notes.push_back("Descanso supera límite global de " + std::to_string(settings.max_break_minutes) + " minutos");
    }

    // Set even when the schedule is merely informative and played no part in the minutes.
    result.schedule_id = input.schedule ? std::optional<std::int64_t>(input.schedule->id) : std::nullopt;
    result.first_check_in = interpretation.first_check_in();
    result.last_check_out = interpretation.last_check_out();
    // Pending items override whatever status the markings alone would give.
    result.status = input.pending_items > 0 ? AttendanceStatus::IN_REVIEW : interpretation.status();
    result.novelty_notes = notes.empty() ? std::nullopt : std::optional<std::string>(join_novelty_notes(notes));
    result.source_event_count = static_cast<int>(input.kept.size());
    return result;
}

} // namespace velmora::domain
