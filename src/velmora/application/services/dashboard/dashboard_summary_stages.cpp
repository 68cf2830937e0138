/*
 * Works out the daily summary's figures from attendance rows, plans and markings handed in by the
 * caller, keeping nothing between calls. Rows pass as borrowed pointers: yesterday's are filtered
 * by whether their span touches the day, then gathered rows are reduced to one per employee, and
 * that choice also supplies employee data for the recent markings. Weekly and daily minutes are
 * computed separately, and the weekly result travels inside HoursFigures to the step that fills
 * the employee's entry. The source rows must outlive the pointer lists and maps built here.
 */
#include "velmora/application/services/dashboard/dashboard_summary_stages.h"

#include <algorithm>
#include <tuple>

#include "velmora/application/services/dashboard/dashboard_alerts.h"
#include "velmora/application/services/dashboard/dashboard_marking_source.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/day_result.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::application {

namespace {

using persistence::AttendanceResult;

// Gives the last microsecond of the date, so that a `<=` comparison takes in the whole day without
// needing the next midnight.
domain::LocalDateTime end_of_day(const domain::LocalDate& date)
{
    return domain::make_date_time(date.year, date.month, date.day, 23, 59, 59, 999999);
}

/// (work date is the day, check-out on the day, check-in on the day, latest activity).
auto day_score(const AttendanceResult& result, const domain::LocalDate& day)
{
    // The time of processing stands in when the row has neither check-in nor check-out, so such a
    // row can still be ranked.
    domain::LocalDateTime activity = result.processed_at;
    if (result.last_check_out) {
        activity = *result.last_check_out;
    } else if (result.first_check_in) {
        activity = *result.first_check_in;
    }
    // Tuples compare from left to right and true ranks above false, so a row whose work date is
    // the day beats yesterday's row even if that one has the later activity; the time only settles
    // ties of the three flags.
    return std::make_tuple(result.work_date == day,
                           result.last_check_out && result.last_check_out->date == day,
                           result.first_check_in && result.first_check_in->date == day,
                           activity);
}

std::optional<std::string> time_text(const std::optional<domain::LocalDateTime>& value)
{
    return value ? std::optional<std::string>(domain::format_storage(*value)) : std::nullopt;
}

} // namespace

std::optional<std::int64_t> minutes_of(const domain::Json& by_date, const domain::LocalDate& date)
{
    // Keys are parsed and compared as dates, which means a full scan instead of a lookup. A
    // matching key whose value is not an integer, such as 90.0 or "90", is passed over and the
    // scan goes on; the caller then gets nullopt, which is different from a stored 0.
    for (const auto& [key, value] : by_date.items()) {
        if (domain::parse_date(key) == date && value.is_number_integer()) {
            return value.get<std::int64_t>();
        }
    }
    return std::nullopt;
}

std::vector<const AttendanceResult*> results_reaching_day(const std::vector<const AttendanceResult*>& of_yesterday,
                                                          const domain::LocalDate& day,
                                                          bool informative_only,
                                                          std::int64_t max_shift_hours)
{
    const domain::LocalDateTime day_start = domain::at_midnight(day);
    const domain::LocalDateTime day_end = end_of_day(day);
    std::vector<const AttendanceResult*> reaching;
    for (const AttendanceResult* row_pointer : of_yesterday) {
        const AttendanceResult& row = *row_pointer;
        domain::EventWindow span;
        if (informative_only) {
            if (!row.first_check_in) {
                continue;
            }
            // An open shift is taken to last the longest shift allowed. With 12 hours, a check-in
            // at 20:00 yesterday runs to 08:00 and reaches the day, while one at 07:00 ends at
            // 19:00 and does not.
            span = {*row.first_check_in,
                    row.last_check_out ? *row.last_check_out
                                       : domain::add_seconds(*row.first_check_in, max_shift_hours * 3600)};
        } else {
            // Only a schedule that crosses midnight can reach the day: 22:00 to 06:00 goes on,
            // 08:00 to 17:00 is skipped. Equal start and end times also go on to the window test.
            if (!row.schedule || !row.schedule->allow_overnight ||
                row.schedule->expected_check_out > row.schedule->expected_check_in) {
                continue;
            }
            span = result_window(row, false);
        }
        // Both ends are inclusive, so a span that ends exactly at 00:00 of the day counts as
        // reaching it.
        if (span.start <= day_end && span.end >= day_start) {
            reaching.push_back(row_pointer);
        }
    }
    return reaching;
}

ShownResults keep_one_result_per_employee(const std::vector<const AttendanceResult*>& gathered,
                                          const domain::LocalDate& day)
{
    ShownResults kept;
    // The map sorts by employee id, so the order of first meeting has to be kept apart for `shown`
    // to follow it.
    std::vector<std::int64_t> order;
    for (const auto* row : gathered) {
        auto [it, inserted] = kept.by_employee.emplace(row->employee_id, row);
        if (inserted) {
            order.push_back(row->employee_id);
        } else if (day_score(*row, day) > day_score(*it->second, day)) {
            it->second = row;
        }
    }
    for (const std::int64_t id : order) {
        const AttendanceResult* row = kept.by_employee.at(id);
        // The test runs after the choice between rows: when the kept row is not meaningful, the
        // employee is absent from `shown`, and no other row of theirs takes its place.
        if (domain::is_meaningful_row(persistence::to_day_attendance(*row))) {
            kept.shown.push_back(row);
        }
    }
    return kept;
}

WeeklyProgress weekly_progress_of(const std::vector<const AttendanceResult*>& week_rows,
                                  const domain::LocalDate& day,
                                  std::int64_t limit_minutes,
                                  const std::function<std::int64_t(const AttendanceResult&)>& worked_at,
                                  const domain::Json* accepted)
{
    WeeklyProgress progress;
    std::int64_t of_day_worked = 0;
    for (const AttendanceResult* row_pointer : week_rows) {
        const AttendanceResult& row = *row_pointer;
        // Rows after the day are dropped here, but rows before the week are not, so the caller
        // must pass only the week's rows.
        if (row.work_date > day) {
            continue;
        }
        const std::int64_t worked = worked_at(row);
        const std::int64_t taken =
            accepted ? std::max<std::int64_t>(minutes_of(*accepted, row.work_date).value_or(0), 0) : 0;
        // Accepted minutes are taken out up to the minutes worked, so a day cannot count below
        // zero because of them: 500 worked with 90 accepted counts 410, and with 600 accepted
        // counts 0.
        const std::int64_t counted = worked - std::min(taken, worked);
        progress.worked += counted;
        if (row.work_date == day) {
            of_day_worked += counted;
        }
    }
    progress.limit = limit_minutes;
    progress.remaining = progress.limit - progress.worked;
    progress.overtime = std::max<std::int64_t>(-progress.remaining, 0);
    // The day is charged only with overtime that was not there before it. With a limit of 2400,
    // 2300 minutes before the day and 200 on it give 100 of overtime, all from the day. With 2450
    // before it, the total is 250, of which 50 existed already, so the day adds 200.
    const std::int64_t before_day = std::max<std::int64_t>(progress.worked - of_day_worked, 0);
    const std::int64_t overtime_before_day = std::max<std::int64_t>(before_day - progress.limit, 0);
    progress.overtime_of_day = std::max<std::int64_t>(progress.overtime - overtime_before_day, 0);
    return progress;
}

int remaining_plan_days(const std::vector<const AttendanceResult*>& week_rows,
                        const domain::LocalDate& monday,
                        const domain::LocalDate& day,
                        bool schedule_free,
                        int workdays,
                        int observed_weekday)
{
    if (!schedule_free) {
        // Weekdays count from Monday as 0, so Wednesday (2) leaves 4 days and Sunday leaves 0; the
        // day itself is not included.
        return std::max(6 - domain::weekday(day), 0);
    }
    std::vector<domain::DayAttendance> up_to_day;
    for (const AttendanceResult* week_row : week_rows) {
        if (week_row->work_date <= day) {
            up_to_day.push_back(persistence::to_day_attendance(*week_row));
        }
    }
    const int worked_days =
        static_cast<int>(domain::collect_worked_weekdays_from_rows(up_to_day, monday, day, day).size());
    // The smaller bound wins. With 5 workdays and 3 worked, 2 are owed, but if only 1 day is left
    // before the rest day the result is 1. Working more days than agreed gives 0, not a negative
    // count.
    return std::min(domain::count_remaining_workdays(day, observed_weekday), std::max(workdays - worked_days, 0));
}

DailyFigures daily_figures_of(const AttendanceResult& row,
                              bool schedule_free,
                              std::int64_t worked,
                              std::int64_t default_plan,
                              const domain::Json& custom_plan,
                              const domain::Json& accepted_extra)
{
    DailyFigures figures;
    if (schedule_free) {
        figures.planned = std::max<std::int64_t>(minutes_of(custom_plan, row.work_date).value_or(default_plan), 0);
    } else {
        // The schedule is dereferenced without a check, so outside schedule-free mode the row must
        // carry one.
        figures.planned = domain::planned_minutes_for_day(row.work_date, persistence::to_day_schedule(*row.schedule));
    }
    // The order of the operands matters: in schedule-free mode the row may have no schedule, and
    // the short circuit keeps it from being read.
    figures.controlled = schedule_free || row.schedule->apply_overtime;
    // The remainder goes negative past the plan while the excess stops at zero: 480 planned and
    // 540 worked give -60 and 60.
    figures.remaining =
        figures.controlled ? std::optional<std::int64_t>(figures.planned - worked) : std::nullopt;
    figures.excess = figures.controlled ? std::max<std::int64_t>(worked - figures.planned, 0) : 0;
    const std::optional<std::int64_t> accepted =
        schedule_free ? minutes_of(accepted_extra, row.work_date) : std::nullopt;
    // No accepted figure means the whole excess is payable, whereas an accepted 0 makes none of it
    // payable. With an excess of 60, accepting 45 pays 45 and accepting 90 pays 60.
    figures.payable = accepted ? std::min(std::max<std::int64_t>(*accepted, 0), figures.excess) : figures.excess;
    return figures;
}

std::string live_status_of(bool working, const domain::EffectiveAttendanceEvent* latest)
{
    // The latest marking is looked at before `working`, so a break shows as such even while the
    // shift is open. Other marking types fall through to the open-shift flag.
    if (latest != nullptr) {
        if (latest->event_type == domain::EventType::BREAK_START) {
            return "Descanso";
        }
        if (latest->event_type == domain::EventType::CHECK_OUT) {
            return "Finalizo";
        }
    }
    return working ? "Activo" : "Sin jornada";
}

std::vector<DashboardRecentMarking> recent_markings_of(const std::vector<domain::EffectiveAttendanceEvent>& day_events,
                                                       const ShownResults& shown,
                                                       const SpanMarkings& markings,
                                                       const persistence::EmployeeRepository& employees)
{
    std::vector<DashboardRecentMarking> recent;
    // The first six are taken as they come, so the events must arrive sorted with the newest
    // first.
    for (std::size_t i = 0; i < day_events.size() && i < 6; ++i) {
        const domain::EffectiveAttendanceEvent& event = day_events[i];
        std::optional<persistence::Employee> employee;
        const auto kept = shown.by_employee.find(event.employee_id);
        // The lookup uses `by_employee`, which also holds employees left out of `shown`; the
        // repository is asked only when no kept row carries the employee.
        if (kept != shown.by_employee.end() && kept->second->employee) {
            employee = kept->second->employee.to_optional();
        } else {
            employee = employees.get_by_id(event.employee_id);
        }
        DashboardRecentMarking& item = recent.emplace_back();
        item.id = event.original_event_id;
        item.employee_id = event.employee_id;
        item.employee_name = employee ? employee->full_name : "Empleado " + std::to_string(event.employee_id);
        item.employee_photo_data = employee ? employee->photo_data.value_or("") : std::string();
        item.event_time = domain::format_storage(event.event_time);
        item.event_type = std::string(domain::to_text(event.event_type));
        const persistence::MarkingRow* raw = markings.find(event.employee_id, event.original_event_id);
        item.method = raw != nullptr ? std::string(domain::to_text(raw->method)) : std::string();
    }
    return recent;
}

void fill_hours_entry(DashboardEmployeeHours& entry,
                      const AttendanceResult& row,
                      const std::string& employee_name,
                      const std::string& photo_data,
                      const HoursFigures& figures)
{
    const WeeklyProgress& week = figures.week;
    const std::int64_t worked = figures.worked;
    // The signed remainder is still shown as it is; this clamped copy serves the suggestion, which
    // must not be negative once the limit is passed.
    const std::int64_t left = std::max<std::int64_t>(week.remaining, 0);
    entry.employee_id = row.employee_id;
    entry.employee_code = row.employee ? row.employee->employee_id : std::string();
    entry.employee = employee_name;
    entry.employee_photo_data = photo_data;
    entry.position = row.employee ? row.employee->position : std::string();
    entry.schedule_display = row.schedule ? domain::format_hh_mm(row.schedule->expected_check_in) + " - " +
                                                domain::format_hh_mm(row.schedule->expected_check_out)
                                          : std::string("No fijo");
    entry.live_status = figures.live_status;
    entry.first_check_in = time_text(row.first_check_in);
    // Without a marking on the day, the time of processing is shown as the last activity, while
    // the event type below stays empty.
    entry.last_activity = figures.latest != nullptr ? domain::format_storage(figures.latest->event_time)
                                                    : domain::format_storage(row.processed_at);
    entry.last_event_type =
        figures.latest != nullptr ? std::string(domain::to_text(figures.latest->event_type)) : "";
    entry.work_date = domain::format_date(row.work_date);
    entry.worked_hours = domain::round_half_even(static_cast<double>(worked) / 60.0, 2);
    entry.worked_minutes = worked;
    entry.worked_display = domain::format_minutes(static_cast<long long>(worked));
    entry.overtime_minutes = figures.overtime;
    entry.overtime_weekly_minutes = week.overtime;
    entry.overtime_weekly_day_minutes = week.overtime_of_day;
    entry.overtime_daily_minutes = figures.payable_daily;
    entry.remaining_for_overtime = week.remaining;
    entry.remaining_display = domain::format_remaining(static_cast<long long>(week.remaining));
    entry.daily_excess_minutes = figures.daily_excess;
    entry.daily_excess_display = domain::format_minutes(static_cast<long long>(figures.daily_excess));
    entry.daily_remaining_minutes = figures.daily_remaining;
    entry.daily_remaining_display = figures.daily_remaining
                                        ? domain::format_remaining(static_cast<long long>(*figures.daily_remaining))
                                        : std::string();
    entry.planned_today_minutes = figures.planned;
    entry.planned_today_display = domain::format_minutes(static_cast<long long>(figures.planned));
    entry.weekly_limit_minutes = week.limit;
    entry.weekly_worked_minutes = week.worked;
    entry.daily_overtime_limit_minutes = figures.daily_cap;
    // This may be negative: a cap of 120 with an excess of 150 leaves -30. It is measured against
    // the full excess, not the payable part.
    entry.daily_overtime_cap_remaining_minutes = figures.daily_cap - figures.daily_excess;
    entry.weekly_overtime_limit_minutes = figures.weekly_cap;
    entry.weekly_overtime_cap_remaining_minutes = figures.weekly_cap - week.overtime;
    entry.weekly_plan_remaining_days = figures.remaining_days;
    entry.employee_workdays_per_week = figures.workdays;
    // The minutes left are spread over the remaining days, so 600 over 4 days suggests 150. With
    // no days left the whole amount is given, which also avoids dividing by zero.
    entry.weekly_plan_suggested_minutes =
        figures.remaining_days > 0 ? divide_half_even(left, figures.remaining_days) : left;
    entry.observed_sunday_weekday = figures.observed.weekday;
    entry.observed_sunday_mode = figures.observed.mode;
    entry.status = std::string(domain::to_text(row.status));
    entry.is_currently_working = figures.working;
}

} // namespace velmora::application
