/*
 * Serves single stored results and days: it adds the surcharge breakdown to one cycle row, counts
 * a day's worked minutes up to a given moment, and lists stored results as flat rows that become
 * JSON. The minute count goes back to the employee's markings and interprets them again, while the
 * listing copies the figures as they were stored. Both depend on the optional schedule of a
 * result, which may be absent.
 */
#include "velmora/application/services/valuation/report_service.h"

#include <algorithm>
#include <string>
#include <vector>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/call_rules.h"
#include "velmora/application/services/valuation/stored_result_row_json.h"
#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"

// The service's reads of single rows and days; the valuation of a range is in report_service.cpp.

namespace velmora::application {

// Builds the call rules from the settings for this one call and hands over to the free function.
// The `application::` prefix is needed: without it the name would resolve to this member, which
// takes no rules.
void ReportService::apply_surcharge_breakdown(AttendanceCycleRow& row, const domain::LocalDate& valuation_date) const
{
    application::apply_surcharge_breakdown(row, valuation_date, CallRules(m_settings));
}

// Works from the raw events and adjustments, not from `result.worked_minutes`, so the answer can
// differ from the stored figure.
std::int64_t ReportService::get_effective_worked_minutes(const StoredDayResult& result,
                                                         const domain::LocalDateTime& reference_now) const
{
    // A missing schedule counts as schedule-free, so every later `result.schedule->` is reached
    // only when a schedule exists. The informative-only setting ignores a schedule even when there
    // is one.
    const bool schedule_free = m_settings.schedule_informative_only_mode() || !result.schedule;
    const domain::EventWindow window =
        schedule_free ? domain::build_schedule_free_window(result.work_date)
                      : domain::build_event_window(result.work_date,
                                                   domain::ScheduleWindowFields{result.schedule->expected_check_in,
                                                                                result.schedule->expected_check_out,
                                                                                result.schedule->allow_overnight});
    const EmployeeMarkings source = read_employee_markings(m_raw_events, m_adjustments, result.employee_id, window);
    std::vector<domain::EffectiveAttendanceEvent> events = effective_markings_in(source, window);
    // Drops later markings before the day's selection, so they can't influence which events are
    // picked. With a reference of 12:00 and markings at 08:00, 12:00 and 13:00, the first two
    // stay: an event exactly at the reference counts.
    std::erase_if(events,
                  [&](const domain::EffectiveAttendanceEvent& event) { return event.event_time > reference_now; });
    if (schedule_free) {
        events = domain::select_schedule_free_events_for_day(events, result.work_date);
    }
    // Schedule-free days allow several breaks; the `||` also keeps the absent schedule from being
    // read.
    const bool allow_multiple_breaks = schedule_free || result.schedule->allow_multiple_breaks;
    return domain::interpret_attendance_events(std::move(events), reference_now, allow_multiple_breaks)
        .worked_minutes();
}

// Lists the stored results in the order the repository gives them, without valuing anything again.
std::vector<StoredResultRow> ReportService::get_results(const domain::LocalDate& from_date,
                                                       const domain::LocalDate& to_date,
                                                       std::optional<std::int64_t> employee_id) const
{
    std::vector<StoredResultRow> out;
    for (const auto& result : m_results.list_between(from_date, to_date, employee_id)) {
        // `employee_id` is the numeric key, whereas `employee_code` comes from the employee
        // record's own `employee_id`. A result without employee or schedule still gets a row, with
        // those texts empty, and absent notes look the same as empty ones.
        out.push_back(StoredResultRow{
            .employee_id = result.employee_id,
            .employee_name = result.employee ? result.employee->full_name : std::string(),
            .employee_code = result.employee ? result.employee->employee_id : std::string(),
            .work_date = result.work_date,
            .schedule_name = result.schedule ? result.schedule->name : std::string(),
            .first_check_in = result.first_check_in,
            .last_check_out = result.last_check_out,
            .worked_minutes = result.worked_minutes,
            .break_minutes = result.break_minutes,
            .lateness_minutes = result.lateness_minutes,
            .overtime_minutes = result.overtime_minutes,
            .status = result.status,
            .novelty_notes = result.novelty_notes.value_or(""),
            .processed_at = result.processed_at,
        });
    }
    return out;
}

// Each minute figure goes out twice, as the number for calculation and as display text made from
// that same number, so a new figure needs both keys.
domain::Json to_json(const StoredResultRow& row)
{
    domain::Json out = domain::Json::object();
    out["employee_id"] = row.employee_id;
    out["employee_name"] = row.employee_name;
    out["employee_code"] = row.employee_code;
    out["work_date"] = domain::format_date(row.work_date);
    out["schedule_name"] = row.schedule_name;
    out["first_check_in"] = row_time_text(row.first_check_in);
    out["last_check_out"] = row_time_text(row.last_check_out);
    out["worked_minutes"] = row.worked_minutes;
    out["worked_display"] = domain::row_minutes_text(row.worked_minutes);
    out["break_minutes"] = row.break_minutes;
    out["break_display"] = domain::row_minutes_text(row.break_minutes);
    out["lateness_minutes"] = row.lateness_minutes;
    out["lateness_display"] = domain::row_minutes_text(row.lateness_minutes);
    out["overtime_minutes"] = row.overtime_minutes;
    out["overtime_display"] = domain::row_minutes_text(row.overtime_minutes);
    out["status"] = std::string(domain::to_text(row.status));
    out["novelty_notes"] = row.novelty_notes;
    out["processed_at"] = domain::format_storage(row.processed_at);
    return out;
}

} // namespace velmora::application
