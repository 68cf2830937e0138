/*
 * Works out which dates and markings belong to a work day, and how many workdays a week has. With
 * a schedule, a day is a time window; without one, a walk over the ordered markings ties a shift
 * that crosses midnight to the day it started on. Unordered markings are sorted through an index
 * list, given to the same walk, and the result is mapped back to the caller's positions.
 */
#include "velmora/domain/attendance_rules.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

constexpr std::int64_t kMicrosPerHour = 60 * kMicrosPerMinute;

} // namespace

std::vector<LocalDate> daterange(const LocalDate& start, const LocalDate& end)
{
    std::vector<LocalDate> dates;
    const std::int64_t count = days_between(start, end);
    // Must come before the cast below, which would turn a negative count into a huge size.
    if (count < 0) {
        return dates;
    }
    // Both ends are included: from the 1st to the 3rd the distance is 2 and the list has 3 dates.
    dates.reserve(static_cast<std::size_t>(count) + 1);
    for (std::int64_t offset = 0; offset <= count; ++offset) {
        dates.push_back(add_days(start, offset));
    }
    return dates;
}

EventWindow build_event_window(const LocalDate& work_date, const std::optional<ScheduleWindowFields>& schedule)
{
    // Bounds are clamped to the calendar: a bound in year 0 or 10000 has no text that sorts with the stored times.
    if (schedule && schedule->allow_overnight && schedule->expected_check_in > schedule->expected_check_out) {
        // For 22:00 to 06:00 on the 10th, the window runs from 18:00 on the 10th to 14:00 on the
        // 11th.
        return EventWindow{
            clamp_to_calendar(add_micros(combine(work_date, schedule->expected_check_in), -4 * kMicrosPerHour)),
            clamp_to_calendar(
                add_micros(combine(add_days(work_date, 1), schedule->expected_check_out), 8 * kMicrosPerHour))};
    }
    // The window is inclusive, so it stops one microsecond before midnight; a marking at exactly
    // 00:00 belongs to the next date. Equal check-in and check-out times also end up here.
    return EventWindow{at_midnight(work_date), clamp_to_calendar(add_micros(at_midnight(add_days(work_date, 1)), -1))};
}

EventWindow build_schedule_free_window(const LocalDate& work_date)
{
    return EventWindow{clamp_to_calendar(at_midnight(add_days(work_date, -SCHEDULE_FREE_LINK_HORIZON_DAYS))),
                       clamp_to_calendar(at_midnight(add_days(work_date, 1 + SCHEDULE_FREE_LINK_HORIZON_DAYS)))};
}

namespace {

// The id breaks ties, so markings with the same time still have a definite order.
bool time_then_id_less(const MarkingKey& a, const MarkingKey& b)
{
    return std::tie(a.event_time, a.id) < std::tie(b.event_time, b.id);
}

} // namespace

MarkingKey marking_key_of(const EffectiveAttendanceEvent& event)
{
    return MarkingKey{event.original_event_id, event.event_time, event.event_type};
}

bool in_time_then_id_order(std::span<const MarkingKey> markings)
{
    return std::is_sorted(markings.begin(), markings.end(), time_then_id_less);
}

std::vector<std::size_t> select_schedule_free_indices_for_day(const std::vector<MarkingKey>& markings,
                                                              const LocalDate& work_date)
{
    // Callers mostly hand the markings in that order already.
    if (in_time_then_id_order(markings)) {
        return select_schedule_free_indices_for_ordered_day(markings, work_date);
    }
    // order[k] is the caller's position of the marking that ranks k-th by time and id.
    std::vector<std::size_t> order(markings.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return time_then_id_less(markings[a], markings[b]);
    });
    std::vector<MarkingKey> ordered;
    ordered.reserve(order.size());
    for (const std::size_t index : order) {
        ordered.push_back(markings[index]);
    }
    std::vector<std::size_t> selected = select_schedule_free_indices_for_ordered_day(ordered, work_date);
    for (std::size_t& index : selected) {
        // Turns ranks back into the caller's positions. With a check-out at 17:00 in position 0
        // and a check-in at 08:00 in position 1, `order` is {1, 0} and the selected ranks {0, 1}
        // become {1, 0}.
        index = order[index];
    }
    return selected;
}

// Walks forward from the work date's first marking with two states: an earlier shift still running
// into the day, and a shift opened on the day. A check-in at 22:00 on the 10th with a check-out at
// 06:00 on the 11th is selected whole for the 10th; for the 11th the shift is carried in, so that
// check-out is skipped.
std::vector<std::size_t> select_schedule_free_indices_for_ordered_day(std::span<const MarkingKey> markings,
                                                                      const LocalDate& work_date)
{
    const LocalDateTime day_start = at_midnight(work_date);
    // Only the window's end is applied here; the search backwards covers whatever earlier markings
    // the caller passed.
    const LocalDateTime limit = build_schedule_free_window(work_date).end;
    // The binary search relies on the markings being in time order.
    const auto first_of_day = std::partition_point(
        markings.begin(), markings.end(), [&](const MarkingKey& marking) { return marking.event_time < day_start; });

    // Whether a shift is carried open into the day asks only for the latest check-in and check-out before it.
    std::optional<LocalDateTime> last_check_in;
    std::optional<LocalDateTime> last_check_out;
    // Going backwards, the first of each kind met is the latest one, and the scan stops once both
    // are known.
    for (auto before = first_of_day; before != markings.begin() && !(last_check_in && last_check_out);) {
        --before;
        if (before->event_type == EventType::CHECK_IN && !last_check_in) {
            last_check_in = before->event_time;
        } else if (before->event_type == EventType::CHECK_OUT && !last_check_out) {
            last_check_out = before->event_time;
        }
    }
    // Equal times do not leave a shift open.
    bool carried_open = last_check_in && (!last_check_out || *last_check_in > *last_check_out);

    std::vector<std::size_t> selected;
    bool has_open_shift = false;
    for (auto at = first_of_day; at != markings.end(); ++at) {
        const MarkingKey& marking = *at;
        const auto index = static_cast<std::size_t>(at - markings.begin());
        if (marking.event_time > limit) {
            break;
        }
        const bool on_work_date = marking.event_time.date == work_date;
        const bool is_check_in = marking.event_type == EventType::CHECK_IN;
        const bool is_check_out = marking.event_type == EventType::CHECK_OUT;

        if (carried_open) {
            if (is_check_out) {
                // It closes the earlier day's shift.
                carried_open = false;
                continue;
            }
            if (is_check_in) {
                // A check-in after the work date starts another day's shift, so nothing is left
                // for this day.
                if (!on_work_date) {
                    break;
                }
                // A new check-in on the work date ends the wait for the earlier shift's check-out;
                // the day's own shift starts here.
                carried_open = false;
                selected.push_back(index);
                has_open_shift = true;
                continue;
            }
            if (on_work_date) {
                // Breaks taken before the earlier shift closes belong to that shift.
                continue;
            }
            break;
        }

        if (on_work_date) {
            // With no carried shift, every marking dated that day is taken, even a break or
            // check-out without a check-in.
            selected.push_back(index);
            if (is_check_in) {
                has_open_shift = true;
            } else if (is_check_out) {
                has_open_shift = false;
            }
            continue;
        }

        // Past midnight only an open shift continues, and a check-in there begins a different one.
        if (!has_open_shift || is_check_in) {
            break;
        }
        selected.push_back(index);
        if (is_check_out) {
            break;
        }
    }
    return selected;
}

std::vector<EffectiveAttendanceEvent>
select_schedule_free_events_for_day(const std::vector<EffectiveAttendanceEvent>& markings, const LocalDate& work_date)
{
    return select_schedule_free_events_for_day(markings, work_date, marking_key_of);
}

int resolve_employee_workdays_per_week(std::optional<std::int64_t> configured, std::int64_t default_value)
{
    // Checked first, so a bad default throws even when the configured value is usable.
    if (default_value < 1 || default_value > 7) {
        throw ValueError("El valor predeterminado de dias laborales debe estar entre 1 y 7");
    }
    // An out-of-range configured value is ignored without an error: 9 with a default of 6 gives 6.
    if (configured && *configured >= 1 && *configured <= 7) {
        return static_cast<int>(*configured);
    }
    return static_cast<int>(default_value);
}

} // namespace velmora::domain
