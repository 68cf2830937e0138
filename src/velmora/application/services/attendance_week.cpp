/*
 * Answers questions about an employee's work week, above all which weekday counts as their Sunday.
 * Small functions handle weekdays, contract dates and planned minutes; others load markings with
 * their corrections and reduce day results to the set of weekdays worked. The resolver builds on
 * them: a fixed setting answers directly, otherwise it gathers worked and excluded weekdays up to
 * the last finished day and lets the domain rule choose. Weekdays are numbered from 0 for Monday
 * to 6 for Sunday throughout. Nothing is written to storage.
 */
#include "velmora/application/services/attendance_week.h"

#include <algorithm>
#include <array>

#include "velmora/domain/observed_sunday.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

namespace {

// Indexed by weekday number, so the order must stay Monday first.
constexpr std::array<const char*, 7> kWeekdayNames = {
    "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};

} // namespace

// A number outside 0 to 6 gets a readable fallback instead of an invalid array access: 7 gives
// "Dia 7".
std::string weekday_name(int weekday)
{
    if (weekday >= 0 && weekday <= 6) {
        return kWeekdayNames[static_cast<std::size_t>(weekday)];
    }
    return "Dia " + std::to_string(weekday);
}

// Counts the days after `day` up to calendar Sunday, leaving out the observed Sunday. From a
// Wednesday with 6 observed, the days 3, 4 and 5 give 3; with Monday observed, which has already
// passed, 3 to 6 give 4. A Sunday gives 0.
int count_remaining_workdays(const domain::LocalDate& day, int observed_sunday_weekday)
{
    int remaining = 0;
    for (int weekday = domain::weekday(day) + 1; weekday <= 6; ++weekday) {
        if (weekday != observed_sunday_weekday) {
            ++remaining;
        }
    }
    return remaining;
}

// Both contract dates are inclusive, and a missing one leaves that side open. Without either date
// the contract is active on any day.
bool is_contract_active(const domain::LocalDate& work_date,
                        const std::optional<domain::LocalDate>& employment_starts_on,
                        const std::optional<domain::LocalDate>& employment_ends_on)
{
    if (employment_starts_on && work_date < *employment_starts_on) {
        return false;
    }
    if (employment_ends_on && work_date > *employment_ends_on) {
        return false;
    }
    return true;
}

// Work time the schedule expects on a date, without its break. From 22:00 to 06:00 overnight with
// a break of 30, the span is 480 and the result 450.
std::int64_t planned_minutes_for_day(const domain::LocalDate& work_date, const persistence::WorkSchedule& schedule)
{
    const domain::LocalDateTime start = domain::combine(work_date, schedule.expected_check_in);
    domain::LocalDateTime end = domain::combine(work_date, schedule.expected_check_out);
    // Equal times also move the end to the next day, which makes a 24-hour span.
    if (schedule.allow_overnight && !(end > start)) {
        end = domain::combine(domain::add_days(work_date, 1), schedule.expected_check_out);
    }
    const std::int64_t span = domain::seconds_between(start, end) / 60;
    // The floor of 0 covers a break longer than the span, and an end before the start when the
    // schedule is not overnight.
    return std::max<std::int64_t>(span - schedule.expected_break_minutes, 0);
}

// Loads markings and their corrections for a whole span in one go, so that `effective_markings_in`
// can evaluate windows within it without further queries. A window reaching beyond the span would
// miss markings.
EmployeeMarkings read_employee_markings(const persistence::RawEventRepository& raw_events,
                                        const persistence::AdjustmentRepository& adjustments,
                                        std::int64_t employee_id,
                                        const domain::EventWindow& span)
{
    EmployeeMarkings out;
    out.markings = raw_events.list_for_employee_between(employee_id, span.start, span.end);
    std::vector<std::int64_t> ids;
    ids.reserve(out.markings.size());
    for (const auto& marking : out.markings) {
        ids.push_back(marking.id);
    }
    // Without markings there is nothing to correct, so the adjustment query is skipped.
    if (ids.empty()) {
        return out;
    }
    std::vector<domain::EventAdjustmentRow> rows;
    for (const auto& adjustment : adjustments.list_applied_for_event_ids(ids)) {
        domain::EventAdjustmentRow row;
        row.id = adjustment.id;
        row.request_id = adjustment.request_id;
        row.target_raw_event_id = adjustment.target_raw_event_id;
        row.adjustment_type = std::string(domain::to_text(adjustment.adjustment_type));
        row.status = std::string(domain::to_text(adjustment.status));
        row.approved_at = adjustment.approved_at;
        row.new_value = adjustment.new_value;
        rows.push_back(std::move(row));
    }
    out.adjustments = domain::decode_approved_event_adjustments(rows);
    return out;
}

// Both ends of the window are inclusive and are compared with the raw time, before corrections. A
// corrected marking can therefore come back with a time outside the window, and callers that need
// a strict range must check the result again.
std::vector<domain::EffectiveAttendanceEvent> effective_markings_in(const EmployeeMarkings& source,
                                                                    const domain::EventWindow& window)
{
    std::vector<domain::EffectiveAttendanceEvent> events;
    for (const auto& marking : source.markings) {
        if (marking.event_time < window.start || marking.event_time > window.end) {
            continue;
        }
        events.push_back(domain::effective_event_from_raw(marking.id,
                                                          marking.employee_id,
                                                          marking.event_time,
                                                          domain::to_text(marking.event_type),
                                                          marking.observation));
    }
    // Corrections of markings outside the window are skipped by the overlay itself.
    return domain::apply_approved_event_adjustments(events, source.adjustments);
}

// Tells attendance from a row that exists only for its status. Reprocessing stores a row for a day
// without events while something is pending; with no times and no minutes it must not count as
// worked.
bool is_meaningful_row(const persistence::AttendanceResult& row)
{
    return row.source_event_count > 0 || row.first_check_in.has_value() || row.last_check_out.has_value() ||
           row.worked_minutes > 0 || row.break_minutes > 0 || row.overtime_minutes > 0;
}

// Collects the weekdays the rows touch, not just their work dates. A shift from Friday 22:00 to
// Saturday 06:00 gives both 4 and 5. Each row's span is limited to the reference day and to the
// week; duplicates merge in the set.
std::set<int> collect_worked_weekdays_from_rows(const std::vector<persistence::AttendanceResult>& rows,
                                                const domain::LocalDate& week_start,
                                                const domain::LocalDate& week_end,
                                                const std::optional<domain::LocalDate>& reference_day)
{
    std::set<int> weekdays;
    for (const auto& row : rows) {
        if (!is_meaningful_row(row)) {
            continue;
        }
        domain::LocalDate span_start = row.work_date;
        // A check-in dated before the work date extends the span backwards.
        if (row.first_check_in && row.first_check_in->date < span_start) {
            span_start = row.first_check_in->date;
        }
        domain::LocalDate span_end = row.work_date;
        if (row.last_check_out) {
            span_end = std::max(span_end, row.last_check_out->date);
        } else if (row.first_check_in) {
            // A check-in without a check-out counts as still running up to the reference day: open
            // since Tuesday with Thursday as reference, it gives 1, 2 and 3. Without a reference
            // day the open row reaches no further than its check-in or work date.
            const domain::LocalDate open_until = reference_day.value_or(row.first_check_in->date);
            span_end = std::max(span_end, open_until);
        }
        // Keeps days after the reference out. A row that starts later ends up with its start after
        // its end, so the loop below adds nothing for it.
        if (reference_day && span_end > *reference_day) {
            span_end = *reference_day;
        }
        const domain::LocalDate from = std::max(span_start, week_start);
        const domain::LocalDate to = std::min(span_end, week_end);
        for (domain::LocalDate d = from; d <= to; d = domain::add_days(d, 1)) {
            weekdays.insert(domain::weekday(d));
        }
    }
    return weekdays;
}

// Last day of the week that is already over. In the running week that is yesterday: on Thursday it
// is Wednesday, and on Sunday it is Saturday. A past week is evaluated up to its Sunday; on the
// Monday of the week, or for a future week, no day is over and the result is empty.
std::optional<domain::LocalDate> observed_sunday_evaluation_end(const domain::LocalDate& today,
                                                                const domain::LocalDate& week_start,
                                                                const domain::LocalDate& week_end)
{
    if (today <= week_start) {
        return std::nullopt;
    }
    if (today > week_end) {
        return week_end;
    }
    return domain::add_days(today, -1);
}

// Case and surrounding spaces are ignored. Whatever is not "fixed", including an empty text, means
// dynamic, so callers have just two values to handle.
std::string normalize_observed_sunday_mode(const std::string& stored_mode)
{
    const std::string mode = domain::to_lower_ascii(domain::trim(stored_mode));
    return mode == "fixed" ? "fixed" : "dynamic";
}

// A missing or out-of-range weekday falls back to 6, the calendar Sunday.
int fixed_observed_sunday_weekday(const std::optional<int>& stored_weekday)
{
    if (stored_weekday && *stored_weekday >= 0 && *stored_weekday <= 6) {
        return *stored_weekday;
    }
    return 6;
}

// `leave_ranges` may be empty, in which case leave is not considered. `today` must be callable,
// because the dynamic path calls it without a check.
ObservedSundayResolver::ObservedSundayResolver(const persistence::AttendanceResultRepository& results,
                                               const persistence::RawEventRepository& raw_events,
                                               const persistence::AdjustmentRepository& adjustments,
                                               const persistence::EmployeeRepository& employees,
                                               LeaveRangeLookup leave_ranges,
                                               std::function<domain::LocalDate()> today)
    : m_results(results)
    , m_raw_events(raw_events)
    , m_adjustments(adjustments)
    , m_employees(employees)
    , m_leave_ranges(std::move(leave_ranges))
    , m_today(std::move(today))
{}

// Returns the weekday together with the mode that produced it. An unknown employee is treated as
// dynamic. Rows passed in `weekly_rows` replace the query for the week's results and are not used
// in fixed mode.
ObservedSunday
ObservedSundayResolver::resolve(std::int64_t employee_id,
                                const domain::LocalDate& reference_day,
                                const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows) const
{
    const std::optional<persistence::Employee> employee = m_employees.get_by_id(employee_id);
    const std::string mode = employee ? normalize_observed_sunday_mode(employee->observed_sunday_mode) : "dynamic";
    // The mode can be "fixed" only if the employee was found, so dereferencing it here is valid.
    if (mode == "fixed") {
        return {fixed_observed_sunday_weekday(employee->observed_sunday_fixed_weekday), "fixed"};
    }
    return {infer_dynamic(employee_id, reference_day, weekly_rows, employee), "dynamic"};
}

// Collects evidence from stored results and from markings, since a marking may exist on a day
// whose result does not show it yet.
int ObservedSundayResolver::infer_dynamic(std::int64_t employee_id,
                                          const domain::LocalDate& reference_day,
                                          const std::optional<std::vector<persistence::AttendanceResult>>& weekly_rows,
                                          const std::optional<persistence::Employee>& employee) const
{
    const domain::LocalDate week_start = domain::week_start(reference_day);
    const domain::LocalDate week_end = domain::add_days(week_start, 6);
    const std::optional<domain::LocalDate> evaluation_end =
        observed_sunday_evaluation_end(m_today(), week_start, week_end);
    // No day of the week is over yet, so calendar Sunday is assumed until there is something to
    // judge by.
    if (!evaluation_end) {
        return 6;
    }
    // The last week of the calendar ends past 9999-12-31; nothing is stored there.
    const domain::EventWindow week{
        domain::at_midnight(week_start),
        domain::clamp_to_calendar(domain::add_micros(domain::at_midnight(domain::add_days(week_end, 1)), -1))};
    // Uses the date of the clamped end, not `week_end`, so the query stays inside the calendar.
    // Rows from the caller should cover this same week.
    const std::vector<persistence::AttendanceResult> rows =
        weekly_rows ? *weekly_rows : m_results.list_between(week_start, week.end.date, employee_id);
    std::set<int> worked = collect_worked_weekdays_from_rows(rows, week_start, week_end, evaluation_end);
    // A voided marking is no attendance, and a corrected one counts on the day it was corrected to.
    const EmployeeMarkings source = read_employee_markings(m_raw_events, m_adjustments, employee_id, week);
    for (const auto& marking : effective_markings_in(source, week)) {
        // The check uses the corrected date: a correction can move a marking out of the week, and
        // the window also reaches past the last finished day.
        if (marking.event_time.date >= week_start && marking.event_time.date <= *evaluation_end) {
            worked.insert(domain::weekday(marking.event_time.date));
        }
    }
    const std::set<int> excluded = excluded_candidate_weekdays(employee_id, employee, week_start, *evaluation_end);
    // The rule also learns how far the evaluation got. On a Thursday it receives weekday 2 and
    // false for a complete week; for a past week it receives 6 and true.
    return domain::infer_dynamic_observed_sunday_weekday(
        worked, domain::weekday(*evaluation_end), *evaluation_end >= week_end, excluded);
}

// Weekdays that cannot be taken as the observed Sunday because the employee was out of contract or
// on leave. Only days up to `evaluation_end` are looked at. For an unknown employee the contract
// check is skipped, but leave still counts.
std::set<int> ObservedSundayResolver::excluded_candidate_weekdays(std::int64_t employee_id,
                                                                  const std::optional<persistence::Employee>& employee,
                                                                  const domain::LocalDate& week_start,
                                                                  const domain::LocalDate& evaluation_end) const
{
    std::set<int> excluded;
    if (employee) {
        for (domain::LocalDate d = week_start; d <= evaluation_end; d = domain::add_days(d, 1)) {
            if (!is_contract_active(d, employee->employment_starts_on, employee->employment_ends_on)) {
                excluded.insert(domain::weekday(d));
            }
        }
    }
    if (m_leave_ranges) {
        for (const auto& [from, to] : m_leave_ranges(employee_id, week_start, evaluation_end)) {
            // Ranges are inclusive and are cut to the evaluated days, so leave from the previous
            // Friday to Tuesday adds only 0 and 1. Overlapping ranges do no harm, as the set keeps
            // each weekday once.
            for (domain::LocalDate d = std::max(from, week_start); d <= std::min(to, evaluation_end);
                 d = domain::add_days(d, 1)) {
                excluded.insert(domain::weekday(d));
            }
        }
    }
    return excluded;
}

} // namespace velmora::application
