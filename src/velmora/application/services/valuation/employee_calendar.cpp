/*
 * Builds an employee's calendar by gathering facts per date and then judging each day in one pass.
 * get_employee_calendar_range first loads stored results, effective markings and leave periods for
 * the whole range into containers keyed by date, then walks the dates, works out whether work was
 * expected, fills the day's flags and passes them to day_status. That order matters because
 * day_status relies on finished flags, and count_status tallies its answer. The monthly method
 * checks the month and delegates to the range method.
 */
#include "velmora/application/services/valuation/employee_calendar.h"

#include <algorithm>
#include <map>
#include <set>

#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/event_annotations.h"
#include "velmora/domain/text.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::application {

std::string_view to_text(CalendarDayStatus status)
{
    switch (status) {
    case CalendarDayStatus::INACTIVE:
        return "inactive";
    case CalendarDayStatus::ATTENDED:
        return "attended";
    case CalendarDayStatus::EMERGENCY:
        return "emergency";
    case CalendarDayStatus::LEAVE:
        return "leave";
    case CalendarDayStatus::ABSENT:
        return "absent";
    case CalendarDayStatus::REST:
        return "rest";
    case CalendarDayStatus::NEUTRAL:
        // NEUTRAL leaves the switch to share the final return, which also answers for a value
        // outside the enumerators.
        break;
    }
    return "neutral";
}

namespace {

// A stored row alone is not enough: it needs an event count above zero or at least one of the two
// check times.
bool stored_result_saw_markings(const persistence::AttendanceResult& result)
{
    return result.source_event_count > 0 || result.first_check_in || result.last_check_out;
}

// The first matching test wins, so the order of the tests is the precedence of the statuses. Today
// and later dates cannot be absent: an expected workday without markings or leave stays neutral
// until it has passed, while a rest day reads as rest even in the future.
CalendarDayStatus day_status(const EmployeeCalendarDay& day, bool in_contract, const domain::LocalDate& today)
{
    if (!in_contract) {
        return CalendarDayStatus::INACTIVE;
    }
    // Marking on a leave day means the employee came in, emergency check-out or not.
    if (day.has_leave && day.has_attendance) {
        return CalendarDayStatus::ATTENDED;
    }
    if (day.has_emergency) {
        return CalendarDayStatus::EMERGENCY;
    }
    if (day.has_attendance) {
        return CalendarDayStatus::ATTENDED;
    }
    if (day.has_leave) {
        return CalendarDayStatus::LEAVE;
    }
    if (day.work_date < today && day.expected_workday) {
        return CalendarDayStatus::ABSENT;
    }
    if (!day.expected_workday) {
        return CalendarDayStatus::REST;
    }
    return CalendarDayStatus::NEUTRAL;
}

// Inactive and neutral days add to no counter, so the five counts can total less than the number
// of days.
void count_status(EmployeeCalendarRange& range, CalendarDayStatus status)
{
    switch (status) {
    case CalendarDayStatus::ATTENDED:
        ++range.attended_count;
        break;
    case CalendarDayStatus::EMERGENCY:
        ++range.emergency_count;
        break;
    case CalendarDayStatus::LEAVE:
        ++range.leave_count;
        break;
    case CalendarDayStatus::ABSENT:
        ++range.absent_count;
        break;
    case CalendarDayStatus::REST:
        ++range.rest_count;
        break;
    case CalendarDayStatus::INACTIVE:
    case CalendarDayStatus::NEUTRAL:
        break;
    }
}

} // namespace

EmployeeCalendarRange
ReportService::get_employee_calendar_range(std::int64_t employee_id,
                                           const domain::LocalDate& from_date,
                                           const domain::LocalDate& to_date,
                                           const std::optional<domain::LocalDate>& employment_starts_on,
                                           const std::optional<domain::LocalDate>& employment_ends_on) const
{
    EmployeeCalendarRange out;
    out.from_date = from_date;
    out.to_date = to_date;
    // A reversed range returns its two dates with no days, before anything is read.
    if (to_date < from_date) {
        return out;
    }
    const std::optional<persistence::Employee> employee = m_employees.get_by_id(employee_id);
    std::map<domain::LocalDate, persistence::AttendanceResult> results;
    for (auto& result : m_results.list_between(from_date, to_date, employee_id)) {
        // emplace keeps the first result listed for a date and ignores a second one.
        results.emplace(result.work_date, std::move(result));
    }

    // Attendance is read from the effective markings only: a voided marking never makes a day attended.
    const domain::EventWindow span{
        domain::at_midnight(from_date),
        domain::make_date_time(to_date.year, to_date.month, to_date.day, 23, 59, 59, 999999)};
    std::set<domain::LocalDate> attendance_days;
    std::set<domain::LocalDate> emergency_days;
    for (const auto& marking :
         effective_markings_in(read_employee_markings(m_raw_events, m_adjustments, employee_id, span), span)) {
        // Days come from each marking's own calendar date, not from its shift: in at 22:00 on the
        // 4th and out at 06:00 on the 5th puts both days in the set.
        attendance_days.insert(marking.event_time.date);
        if (marking.event_type == domain::EventType::CHECK_OUT &&
            domain::is_emergency_checkout_observation(marking.observation)) {
            emergency_days.insert(marking.event_time.date);
        }
    }

    std::vector<LeavePeriodRecord> periods;
    if (m_leave_periods) {
        periods = m_leave_periods(employee_id, from_date, to_date);
    }
    // A later period in the list takes a date from an earlier one.
    std::map<domain::LocalDate, std::size_t> leave_of;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        // Clipping keeps dates outside the range out of the map: a period that began before the
        // 1st and ends on the 4th fills the 1st to the 4th of a range starting on the 1st. The map
        // holds positions in `periods`, which must stay unchanged until the day loop ends.
        const domain::LocalDate last = std::min(periods[i].effective_ends_on, to_date);
        for (domain::LocalDate d = std::max(periods[i].effective_starts_on, from_date); d <= last;
             d = domain::add_days(d, 1)) {
            leave_of[d] = i;
        }
    }

    // Without an employee the mode is empty, so the "fixed" branch below can read `employee`
    // without a check.
    const std::string stored_mode =
        employee ? domain::to_lower_ascii(domain::trim(employee->observed_sunday_mode)) : std::string();
    std::map<domain::LocalDate, int> inferred_rest_days;
    const auto observed_weekday = [&](const domain::LocalDate& day,
                                      const std::optional<persistence::EmployeeScheduleAssignment>& assignment) {
        if (stored_mode == "fixed") {
            return domain::fixed_observed_sunday_weekday(employee->observed_sunday_fixed_weekday);
        }
        if (stored_mode.empty() || stored_mode == "dynamic") {
            // One inference serves a whole Monday-to-Sunday week: the first day asked triggers it
            // and the other days reuse the entry, so the week has a single rest weekday.
            const domain::LocalDate monday = domain::week_start(day);
            auto it = inferred_rest_days.find(monday);
            if (it == inferred_rest_days.end()) {
                it = inferred_rest_days
                         .emplace(monday,
                                  m_observed_sunday->infer_dynamic(
                                      employee_id, day, std::nullopt, employee ? &*employee : nullptr))
                         .first;
            }
            return it->second;
        }
        // Another stored mode follows the assignment's weekday, or weekday 6 without an
        // assignment.
        return assignment ? domain::fixed_observed_sunday_weekday(assignment->observed_sunday_weekday) : 6;
    };

    const domain::LocalDate today = m_clock->today();
    // Both ends are included: the 1st to the 3rd is a distance of 2 and so 3 days.
    out.days.reserve(static_cast<std::size_t>(domain::days_between(from_date, to_date) + 1));
    for (domain::LocalDate d = from_date; d <= to_date; d = domain::add_days(d, 1)) {
        EmployeeCalendarDay& day = out.days.emplace_back();
        day.work_date = d;
        // Both contract ends count as inside, and a missing end sets no limit. An unknown
        // employee, or one whose record is not active, makes the entire range inactive, past days
        // included.
        const bool in_contract = employee && employee->is_active &&
                                 (!employment_starts_on || d >= *employment_starts_on) &&
                                 (!employment_ends_on || d <= *employment_ends_on);
        if (in_contract) {
            const auto assignment = m_assignments.get_active_assignment_for_date(employee_id, d);
            // With a schedule only its listed weekdays are expected; a weekday list that yields no
            // value leaves the day unexpected, hence a rest day. Without a schedule, each day but
            // the observed rest weekday is expected.
            if (assignment && assignment->schedule) {
                const auto weekdays = domain::parse_active_weekdays(assignment->schedule->active_weekdays_json);
                day.expected_workday =
                    weekdays && std::find(weekdays->begin(), weekdays->end(), domain::weekday(d)) != weekdays->end();
            } else {
                day.expected_workday = domain::weekday(d) != observed_weekday(d, assignment);
            }
        }
        const auto result = results.find(d);
        day.has_attendance =
            attendance_days.contains(d) || (result != results.end() && stored_result_saw_markings(result->second));
        day.has_emergency = emergency_days.contains(d);
        day.is_rest_day = in_contract && !day.expected_workday;
        if (const auto leave = leave_of.find(d); leave != leave_of.end()) {
            const LeavePeriodRecord& period = periods[leave->second];
            day.leave_type = period.leave_type;
            day.leave_type_label = period.leave_type_label;
            day.leave_reason = period.reason;
            // On a rest day the leave's texts are filled but `has_leave` stays false, so without
            // markings the day still counts as rest.
            day.has_leave = in_contract && day.expected_workday;
        }
        day.status = day_status(day, in_contract, today);
        count_status(out, day.status);
    }
    return out;
}

EmployeeCalendarMonth
ReportService::get_employee_calendar_month(std::int64_t employee_id,
                                           int year,
                                           int month,
                                           const std::optional<domain::LocalDate>& employment_starts_on,
                                           const std::optional<domain::LocalDate>& employment_ends_on) const
{
    // Checked first so that month 13, for example, throws before days_in_month is asked about it.
    if (!domain::is_valid_date(year, month, 1)) {
        throw domain::ValueError("Mes invalido");
    }
    EmployeeCalendarMonth out;
    out.month_start = domain::LocalDate{year, month, 1};
    out.month_end = domain::LocalDate{year, month, domain::days_in_month(year, month)};
    // Assigning through the base replaces only the range part and leaves `month_start` and
    // `month_end` as set above.
    static_cast<EmployeeCalendarRange&>(out) = get_employee_calendar_range(
        employee_id, out.month_start, out.month_end, employment_starts_on, employment_ends_on);
    return out;
}

} // namespace velmora::application
