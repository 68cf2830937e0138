#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora/application/services/valuation/valuation_values.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/models_people.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AttendanceResultRepository;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

// Reads of the week rules: the employee's markings with their corrections, and the observed Sunday. The pure rules
// are in domain/work_week.h. Private to the valuation area: these speak persistence rows, so only its .cpp files
// include this header.

/// Raw markings of one employee and the applied corrections and voids of those markings, read once so several
/// windows can be laid over from them.
struct EmployeeMarkings
{
    std::vector<persistence::MarkingRow> markings;
    std::vector<domain::ApprovedEventAdjustment> adjustments;
};

/// The employee's raw markings inside `span` with their applied corrections and voids.
EmployeeMarkings read_employee_markings(const persistence::RawEventRepository& raw_events,
                                        const persistence::AdjustmentRepository& adjustments,
                                        std::int64_t employee_id,
                                        const domain::EventWindow& span);

/// What read_employee_markings gives for each employee of `spans` (every one gets an entry), read for them all at
/// once: one read of markings and one of corrections over the union of the spans, each row then kept for its
/// employee only when it lies in the employee's own span. For many employees, where one read per employee costs
/// two statements each.
std::map<std::int64_t, EmployeeMarkings> read_markings_of(const persistence::RawEventRepository& raw_events,
                                                          const persistence::AdjustmentRepository& adjustments,
                                                          const std::map<std::int64_t, domain::EventWindow>& spans);

/// Monday 00:00 to Sunday 23:59:59.999999 of the week starting on `week_start`, cut at the end of the calendar.
domain::EventWindow calendar_week_window(const domain::LocalDate& week_start);

/// The effective markings of the raw markings inside `window` (a correction may move one out of it). Whether an
/// employee attended is always read from these, never from the raw markings.
std::vector<domain::EffectiveAttendanceEvent> effective_markings_in(const EmployeeMarkings& source,
                                                                    const domain::EventWindow& window);

/// The effective markings of all of `source` once, sorted by time and id, so that the windows of many days are cut
/// from it instead of each laying the corrections over its own copy.
class MarkingOverlay
{
public:
    explicit MarkingOverlay(const EmployeeMarkings& source);

    /// What `effective_markings_in(source, window)` gives. A window keeps the markings stored inside it, so where no
    /// correction moved a marking's time that is the overlay's run of times inside the window, handed without a
    /// copy; otherwise the markings stored inside it are copied into `scratch` in the overlay's order, and the
    /// answer points there.
    std::span<const domain::EffectiveAttendanceEvent>
    in(const domain::EventWindow& window, std::vector<domain::EffectiveAttendanceEvent>& scratch) const;

    /// What `select_schedule_free_day(in(window, scratch), work_date, ...)` gives, from selection keys built once
    /// for the overlay: only the day's selection is copied.
    std::vector<domain::EffectiveAttendanceEvent> schedule_free_day(const domain::EventWindow& window,
                                                                    const domain::LocalDate& work_date,
                                                                    std::vector<domain::EffectiveAttendanceEvent>& scratch) const;

private:
    // The positions [first, last) of m_events stored inside the window; only without moved times.
    std::pair<std::size_t, std::size_t> run_in(const domain::EventWindow& window) const;
    // The positions of the markings stored inside the window, in the overlay's order, into m_positions; only with
    // moved times.
    void positions_in(const domain::EventWindow& window) const;

    std::vector<domain::EffectiveAttendanceEvent> m_events;
    // Each of m_events' selection key, and whether they are in time then id order (the overlay's order).
    std::vector<domain::MarkingKey> m_keys;
    bool m_keys_ordered = false;
    mutable std::vector<domain::MarkingKey> m_key_scratch;
    // Only when a correction moved a time: each of m_events' stored time with its position, by time, so a window's
    // members are found by two searches instead of a scan of every marking.
    std::vector<std::pair<domain::LocalDateTime, std::size_t>> m_by_stored_time;
    // Working space of `in`, so an overlay serves one thread at a time: the positions of a window's members.
    mutable std::vector<std::size_t> m_positions;
};

/// `domain::select_schedule_free_events_for_day` over a run of an overlay: only the day's selection is copied.
/// `keys` is working space kept between days.
std::vector<domain::EffectiveAttendanceEvent>
select_schedule_free_day(std::span<const domain::EffectiveAttendanceEvent> events,
                         const domain::LocalDate& work_date,
                         std::vector<domain::MarkingKey>& keys);

/// Resolves the weekly rest day of an employee: a fixed weekday, or one inferred from the week's attendance (day
/// results and effective markings) up to yesterday. Reads through the repositories; keeps nothing between calls.
class ObservedSundayResolver
{
public:
    /// `leave_ranges` may be empty (no leave exclusions); `clock` gives the application date (null: the active clock).
    ObservedSundayResolver(const persistence::AttendanceResultRepository& results,
                           const persistence::RawEventRepository& raw_events,
                           const persistence::AdjustmentRepository& adjustments,
                           const persistence::EmployeeRepository& employees,
                           LeaveRangeLookup leave_ranges,
                           std::shared_ptr<const support::Clock> clock);

    /// The rest weekday of the week of `reference_day`; an employee that does not exist counts as "dynamic".
    domain::ObservedSunday
    resolve(std::int64_t employee_id,
            const domain::LocalDate& reference_day,
            const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows = std::nullopt) const;

    /// The inferred rest weekday; `employee` gives the contract limits (none when absent).
    int infer_dynamic(std::int64_t employee_id,
                      const domain::LocalDate& reference_day,
                      const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows,
                      const persistence::Employee* employee) const;

    /// The same inference from what the caller already read: `week_days` the employee's day results of the week,
    /// `markings` the employee's markings over a span that covers the whole week, and `leaves` (when given) the
    /// employee's leave ranges as `leave_ranges` gives them for any range that covers the whole week (null: read
    /// for the week).
    int infer_dynamic_from(std::int64_t employee_id,
                           const domain::LocalDate& reference_day,
                           const std::vector<domain::DayAttendance>& week_days,
                           const EmployeeMarkings& markings,
                           const persistence::Employee* employee,
                           const LeaveRanges* leaves = nullptr) const;
    /// The same with the week's effective markings already cut (what `effective_markings_in` gives for the week).
    int infer_dynamic_from_events(std::int64_t employee_id,
                                  const domain::LocalDate& reference_day,
                                  const std::vector<domain::DayAttendance>& week_days,
                                  std::span<const domain::EffectiveAttendanceEvent> week_markings,
                                  const persistence::Employee* employee,
                                  const LeaveRanges* leaves = nullptr) const;

    /// The employee's leave ranges inside [from_date, to_date] (none without a lookup). Read once for several weeks:
    /// a leave's effective end is the day before its first attendance, which the weeks inside the range see alike
    /// whether read for the range or for one week, once clipped to that week.
    LeaveRanges leave_ranges(std::int64_t employee_id,
                             const domain::LocalDate& from_date,
                             const domain::LocalDate& to_date) const;

    /// Weekdays that cannot be the rest day: outside the contract or on leave, from the Monday to `evaluation_end`.
    std::set<int> excluded_candidate_weekdays(std::int64_t employee_id,
                                              const persistence::Employee* employee,
                                              const domain::LocalDate& week_start,
                                              const domain::LocalDate& evaluation_end,
                                              const LeaveRanges* leaves = nullptr) const;

private:
    const persistence::AttendanceResultRepository& m_results;
    const persistence::RawEventRepository& m_raw_events;
    const persistence::AdjustmentRepository& m_adjustments;
    const persistence::EmployeeRepository& m_employees;
    LeaveRangeLookup m_leave_ranges;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::application
