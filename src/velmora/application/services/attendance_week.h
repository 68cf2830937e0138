#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/models_people.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AttendanceResultRepository;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

// Week rules shared by the dashboard and the cycle report. Weekdays run 0 (Monday) to 6 (Sunday).

/// "Lunes" ... "Domingo"; any other number reads "Dia {weekday}".
std::string weekday_name(int weekday);

/// Days after `day` up to its week's Sunday whose weekday is not the rest weekday.
int count_remaining_workdays(const domain::LocalDate& day, int observed_sunday_weekday);

/// False before a set contract start or after a set contract end.
bool is_contract_active(const domain::LocalDate& work_date,
                        const std::optional<domain::LocalDate>& employment_starts_on,
                        const std::optional<domain::LocalDate>& employment_ends_on);

/// Expected check-in to check-out (into the next day for an overnight schedule whose check-out is not later), whole
/// minutes less the break, never below 0. A non-overnight schedule that ends before it starts plans 0.
std::int64_t planned_minutes_for_day(const domain::LocalDate& work_date, const persistence::WorkSchedule& schedule);

/// Raw markings of one employee and the applied corrections and voids of those markings, read once so several
/// windows can be laid over from them.
struct EmployeeMarkings
{
    std::vector<persistence::RawEvent> markings;
    std::vector<domain::ApprovedEventAdjustment> adjustments;
};

/// The employee's raw markings inside `span` with their applied corrections and voids.
EmployeeMarkings read_employee_markings(const persistence::RawEventRepository& raw_events,
                                        const persistence::AdjustmentRepository& adjustments,
                                        std::int64_t employee_id,
                                        const domain::EventWindow& span);

/// The effective markings of the raw markings inside `window` (a correction may move one out of it). Whether an
/// employee attended is always read from these, never from the raw markings.
std::vector<domain::EffectiveAttendanceEvent> effective_markings_in(const EmployeeMarkings& source,
                                                                    const domain::EventWindow& window);

/// Whether a day result shows any attendance.
bool is_meaningful_row(const persistence::AttendanceResult& row);

/// Weekdays covered by the spans of the meaningful results, inside [week_start, week_end] and, when given, not past
/// `reference_day`. An open result runs up to the reference day.
std::set<int> collect_worked_weekdays_from_rows(const std::vector<persistence::AttendanceResult>& rows,
                                                const domain::LocalDate& week_start,
                                                const domain::LocalDate& week_end,
                                                const std::optional<domain::LocalDate>& reference_day);

/// Last date the rest-day inference may look at, judged from today: none while the week has not started, its Sunday
/// once it is over, else yesterday.
std::optional<domain::LocalDate> observed_sunday_evaluation_end(const domain::LocalDate& today,
                                                                const domain::LocalDate& week_start,
                                                                const domain::LocalDate& week_end);

/// "fixed" or "dynamic": the stored mode trimmed and lower-cased; empty and unknown modes read "dynamic".
std::string normalize_observed_sunday_mode(const std::string& stored_mode);

/// A stored fixed weekday when it lies in 0..6, else 6.
int fixed_observed_sunday_weekday(const std::optional<int>& stored_weekday);

struct ObservedSunday
{
    int weekday = 6;
    /// "fixed" or "dynamic".
    std::string mode = "dynamic";

    bool operator==(const ObservedSunday&) const = default;
};

/// Effective leave ranges (inclusive) of an employee inside [from, to], already clipped to it.
using LeaveRangeLookup = std::function<std::vector<std::pair<domain::LocalDate, domain::LocalDate>>(
    std::int64_t employee_id, const domain::LocalDate& from_date, const domain::LocalDate& to_date)>;

/// Resolves the weekly rest day of an employee: a fixed weekday, or one inferred from the week's attendance (day
/// results and effective markings) up to yesterday. Reads through the repositories; keeps nothing between calls.
class ObservedSundayResolver
{
public:
    /// `leave_ranges` may be empty (no leave exclusions); `today` gives the application clock's date.
    ObservedSundayResolver(const persistence::AttendanceResultRepository& results,
                           const persistence::RawEventRepository& raw_events,
                           const persistence::AdjustmentRepository& adjustments,
                           const persistence::EmployeeRepository& employees,
                           LeaveRangeLookup leave_ranges,
                           std::function<domain::LocalDate()> today);

    /// The rest weekday of the week of `reference_day`; an employee that does not exist counts as "dynamic".
    ObservedSunday
    resolve(std::int64_t employee_id,
            const domain::LocalDate& reference_day,
            const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows = std::nullopt) const;

    /// The inferred rest weekday; `employee` gives the contract limits (none when absent).
    int infer_dynamic(std::int64_t employee_id,
                      const domain::LocalDate& reference_day,
                      const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows,
                      const std::optional<persistence::Employee>& employee) const;

    /// Weekdays that cannot be the rest day: outside the contract or on leave, from the Monday to `evaluation_end`.
    std::set<int> excluded_candidate_weekdays(std::int64_t employee_id,
                                              const std::optional<persistence::Employee>& employee,
                                              const domain::LocalDate& week_start,
                                              const domain::LocalDate& evaluation_end) const;

private:
    const persistence::AttendanceResultRepository& m_results;
    const persistence::RawEventRepository& m_raw_events;
    const persistence::AdjustmentRepository& m_adjustments;
    const persistence::EmployeeRepository& m_employees;
    LeaveRangeLookup m_leave_ranges;
    std::function<domain::LocalDate()> m_today;
};

} // namespace velmora::application
