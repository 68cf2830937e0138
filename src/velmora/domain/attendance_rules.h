#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// How many days back an open shift is looked for, and how many days ahead a shift started on the day may run.
inline constexpr int SCHEDULE_FREE_LINK_HORIZON_DAYS = 90;

/// Every date from start through end, inclusive; empty when end is earlier.
std::vector<LocalDate> daterange(const LocalDate& start, const LocalDate& end);

/// An inclusive [start, end] range of local time.
struct EventWindow
{
    LocalDateTime start;
    LocalDateTime end;

    bool operator==(const EventWindow&) const = default;
};

/// The schedule fields that decide a day's marking window.
struct ScheduleWindowFields
{
    LocalTime expected_check_in;
    LocalTime expected_check_out;
    bool allow_overnight = false;
};

/// An overnight schedule (allowed, and check-in later than check-out) reads from check-in - 4 h on the work date to
/// check-out + 8 h on the next date; anything else reads the whole work date.
EventWindow build_event_window(const LocalDate& work_date, const std::optional<ScheduleWindowFields>& schedule);

/// 00:00 of the work date minus the horizon through 00:00 of the next date plus the horizon. Both window builders
/// keep their bounds inside the calendar (clamp_to_calendar).
EventWindow build_schedule_free_window(const LocalDate& work_date);

/// What the schedule-free selection reads of a marking. A kind given as text goes through normalize_event_kind first;
/// a text that names no kind is an empty kind.
struct MarkingKey
{
    std::int64_t id = 0;
    LocalDateTime event_time;
    std::optional<EventType> event_type;
};

/// The selection key of an effective marking.
MarkingKey marking_key_of(const EffectiveAttendanceEvent& event);
/// True when the keys are in time then id order.
bool in_time_then_id_order(std::span<const MarkingKey> markings);

/// Indices into `markings` of those that belong to the work date, in time then id order: the markings dated that day
/// less the tail of a shift carried open from before it, plus the continuation (breaks and closing check-out) of the
/// last shift opened on it, up to the horizon.
std::vector<std::size_t> select_schedule_free_indices_for_day(const std::vector<MarkingKey>& markings,
                                                              const LocalDate& work_date);

/// The same over markings already in time then id order: indices into `markings`.
std::vector<std::size_t> select_schedule_free_indices_for_ordered_day(std::span<const MarkingKey> markings,
                                                                      const LocalDate& work_date);

/// The markings of one work day for any marking record; `key_of` maps a record to its MarkingKey.
template <class Marking, class KeyOf>
std::vector<Marking>
select_schedule_free_events_for_day(const std::vector<Marking>& markings, const LocalDate& work_date, KeyOf key_of)
{
    std::vector<MarkingKey> keys;
    keys.reserve(markings.size());
    for (const auto& marking : markings) {
        keys.push_back(std::invoke(key_of, marking));
    }
    std::vector<Marking> selected;
    for (const std::size_t index : select_schedule_free_indices_for_day(keys, work_date)) {
        selected.push_back(markings[index]);
    }
    return selected;
}

std::vector<EffectiveAttendanceEvent>
select_schedule_free_events_for_day(const std::vector<EffectiveAttendanceEvent>& markings, const LocalDate& work_date);

/// Workdays per week: the configured value when it lies in 1..7, else the default. Throws ValueError when the default
/// is outside 1..7.
int resolve_employee_workdays_per_week(std::optional<std::int64_t> configured, std::int64_t default_value);

} // namespace velmora::domain
