#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/models_attendance.h"

// The stages of the daily summary that carry its rules, apart from its reads.
namespace velmora::persistence {
class EmployeeRepository;
}

namespace velmora::application {

class SpanMarkings;

/// An alert gathered for the summary, priced once every alert of the day is known.
struct PendingSummaryAlert
{
    DashboardAlert alert;
    domain::LocalDate work_date;
    /// A daily alert takes the overtime breakdown of its day.
    bool daily = false;
    /// The rest weekday the price uses; negative: the alert is not priced.
    int observed_weekday = 6;
};

/// The record's whole minutes for a date; keys are stored ISO text.
std::optional<std::int64_t> minutes_of(const domain::Json& by_date, const domain::LocalDate& date);

/// The results of the day before whose span reaches into `day`: by their markings (or the longest shift when still
/// open) in schedule-free mode, else by an overnight schedule's window.
std::vector<const persistence::AttendanceResult*>
results_reaching_day(const std::vector<const persistence::AttendanceResult*>& of_yesterday,
                     const domain::LocalDate& day,
                     bool informative_only,
                     std::int64_t max_shift_hours);

/// One result per employee, employees in the order first met; a later result replaces the kept one only when it is
/// closer to `day` (work date on the day, then check-out on it, check-in on it, latest activity). Results that
/// mean nothing are left out of `shown` but stay in `by_employee`.
struct ShownResults
{
    std::vector<const persistence::AttendanceResult*> shown;
    std::map<std::int64_t, const persistence::AttendanceResult*> by_employee;
};
ShownResults keep_one_result_per_employee(const std::vector<const persistence::AttendanceResult*>& gathered,
                                          const domain::LocalDate& day);

/// An employee's week up to the day: minutes counted (accepted overtime of a schedule-free day left out), the limit,
/// what remains, the week's overtime and the part of it the day adds.
struct WeeklyProgress
{
    std::int64_t limit = 0;
    std::int64_t worked = 0;
    std::int64_t remaining = 0;
    std::int64_t overtime = 0;
    std::int64_t overtime_of_day = 0;
};
WeeklyProgress weekly_progress_of(const std::vector<const persistence::AttendanceResult*>& week_rows,
                                  const domain::LocalDate& day,
                                  std::int64_t limit_minutes,
                                  const std::function<std::int64_t(const persistence::AttendanceResult&)>& worked_at,
                                  const domain::Json* accepted);

/// The days left in the week to share the remaining minutes over: a schedule-free employee's workdays not yet
/// worked, never past the rest day; with a schedule, the days to Sunday.
int remaining_plan_days(const std::vector<const persistence::AttendanceResult*>& week_rows,
                        const domain::LocalDate& monday,
                        const domain::LocalDate& day,
                        bool schedule_free,
                        int workdays,
                        int observed_weekday);

/// A row's own day: the planned minutes (a schedule-free day: the negotiated plan, else `default_plan`), what
/// remains of them, the minutes past them and the part payable (capped by the accepted minutes of a schedule-free
/// day). A schedule without overtime control has neither remainder nor excess.
struct DailyFigures
{
    std::int64_t planned = 0;
    std::optional<std::int64_t> remaining;
    std::int64_t excess = 0;
    std::int64_t payable = 0;
    bool controlled = false;
};
DailyFigures daily_figures_of(const persistence::AttendanceResult& row,
                              bool schedule_free,
                              std::int64_t worked,
                              std::int64_t default_plan,
                              const domain::Json& custom_plan,
                              const domain::Json& accepted_extra);

/// "Activo" or "Sin jornada" by the open shift, unless the day's latest marking starts a break or ends the shift.
std::string live_status_of(bool working, const domain::EffectiveAttendanceEvent* latest);

/// The day's six newest markings, each with its employee (taken from the shown results when there) and its method.
std::vector<DashboardRecentMarking> recent_markings_of(const std::vector<domain::EffectiveAttendanceEvent>& day_events,
                                                       const ShownResults& shown,
                                                       const SpanMarkings& markings,
                                                       const persistence::EmployeeRepository& employees);

/// What the summary computed for an employee's row, formed into its entry.
struct HoursFigures
{
    std::int64_t worked = 0;
    std::int64_t overtime = 0;
    std::int64_t payable_daily = 0;
    std::int64_t daily_excess = 0;
    std::optional<std::int64_t> daily_remaining;
    std::int64_t planned = 0;
    WeeklyProgress week;
    std::int64_t daily_cap = 0;
    std::int64_t weekly_cap = 0;
    int remaining_days = 0;
    int workdays = 0;
    std::string live_status;
    bool working = false;
    /// The employee's latest marking of the day, if any.
    const domain::EffectiveAttendanceEvent* latest = nullptr;
    domain::ObservedSunday observed;
};
void fill_hours_entry(DashboardEmployeeHours& entry,
                      const persistence::AttendanceResult& row,
                      const std::string& employee_name,
                      const std::string& photo_data,
                      const HoursFigures& figures);

} // namespace velmora::application
