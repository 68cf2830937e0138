/*
 * Recomputes an employee's day results from raw markings and files manual adjustments of a day.
 * For each date the run overlays the applied corrections on the markings, interprets the events
 * that belong to the day, derives lateness and overtime, and stores one result. Overtime of days
 * without a schedule depends on the minutes worked earlier in the same week, so dates are handled
 * in ascending order and a running weekly total is carried along. Filing an adjustment puts the
 * day's result in review, and a later run keeps it there while the adjustment is pending.
 */
#include "velmora/application/services/attendance_processing_service.h"

#include <algorithm>

#include "velmora/application/services/audit_service.h"
#include "velmora/application/services/settings_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/labour_law.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

using domain::LocalDate;

namespace {

constexpr const char* kProcessorVersion = "1.0.0";

} // namespace

// Keeps references only, so the repositories and services passed in must outlive this object.
AttendanceProcessingService::AttendanceProcessingService(persistence::AssignmentRepository& assignments,
                                                         persistence::EmployeeRepository& employees,
                                                         persistence::RawEventRepository& raw_events,
                                                         persistence::AttendanceResultRepository& results,
                                                         persistence::AdjustmentRepository& adjustments,
                                                         SettingsService& settings,
                                                         AuditService& audit)
    : m_assignments(assignments)
    , m_employees(employees)
    , m_raw_events(raw_events)
    , m_results(results)
    , m_adjustments(adjustments)
    , m_settings(settings)
    , m_audit(audit)
{}

// Walks the range day by day and leaves each date with either a fresh result or none. Stored
// results of days before `from_date` in the same week are taken as they stand when the weekly
// total is needed; they are not recomputed.
std::vector<ProcessedDay> AttendanceProcessingService::process(std::int64_t employee_id,
                                                               const LocalDate& from_date,
                                                               const LocalDate& to_date,
                                                               std::optional<std::int64_t> trigger_user_id)
{
    // Equal dates are valid and process a single day.
    if (to_date < from_date) {
        throw domain::ValueError("Rango de fechas inválido");
    }
    // These settings are read once, so one run applies the same limits to all its days. The weekly
    // hours limit is different: it is asked for each date inside the loop.
    const std::int64_t max_shift_hours = m_settings.get_int("max_shift_hours", 14);
    const std::int64_t max_break_minutes = m_settings.get_int("max_break_minutes", 180);
    const bool informative_only = m_settings.get_bool("schedule_informative_only_mode", false);

    const auto employee = m_employees.get_by_id(employee_id);
    std::int64_t default_workdays = m_settings.get_int("workdays_per_week", 6);
    // Brings the setting into 1 to 7 before it serves as the fallback: 0 or -2 becomes 6, and 9
    // becomes 7.
    if (default_workdays <= 0) {
        default_workdays = 6;
    } else if (default_workdays > 7) {
        default_workdays = 7;
    }
    // Stays empty when the employee is not found or has no number of their own; the resolver then
    // has only the default to work with.
    const std::optional<std::int64_t> configured =
        employee && employee->schedule_free_workdays_per_week
            ? std::optional<std::int64_t>(*employee->schedule_free_workdays_per_week)
            : std::nullopt;
    const int workdays = domain::resolve_employee_workdays_per_week(configured, default_workdays);

    std::vector<ProcessedDay> processed;
    std::optional<LocalDate> current_week;
    std::int64_t prior_minutes = 0;
    for (LocalDate date = from_date; date <= to_date; date = domain::add_days(date, 1)) {
        // Looked up per date because the assignment may change inside the range.
        const auto assignment = m_assignments.get_active_assignment_for_date(employee_id, date);
        const auto& schedule = assignment ? assignment->schedule : std::nullopt;
        // Informative mode treats a day as schedule-free even when a schedule is assigned, so
        // lateness stays 0 and overtime follows the weekly rule.
        const bool schedule_free = informative_only || !schedule;

        // The window depends on the date alone. Scheduled days use the same window and the same
        // event selection as schedule-free ones; the schedule matters only from the interpretation
        // on.
        const auto window = domain::build_schedule_free_window(date);
        const auto raw = m_raw_events.list_for_employee_between(employee_id, window.start, window.end);
        std::vector<domain::EffectiveAttendanceEvent> events;
        std::vector<std::int64_t> ids;
        for (const auto& event : raw) {
            events.push_back(domain::effective_event_from_raw(
                event.id, event.employee_id, event.event_time, domain::to_text(event.event_type), event.observation));
            ids.push_back(event.id);
        }
        std::vector<domain::EventAdjustmentRow> rows;
        for (const auto& adjustment : m_adjustments.list_applied_for_event_ids(ids)) {
            // Carries the stored adjustment into the domain's row type, with the enums as text.
            // Decoding and applying then work without the repository's types.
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
        // The corrections change only this in-memory list; the raw markings stay as stored. This
        // must come before the selection below, so that the day's events are picked by their
        // corrected values.
        const auto effective =
            domain::apply_approved_event_adjustments(events, domain::decode_approved_event_adjustments(rows));
        const auto kept = domain::select_schedule_free_events_for_day(effective, date);
        // Free adjustments filed for the day keep it in review, besides pending correction requests.
        const std::size_t pending = m_adjustments.list_pending_requests_for_employee_date(employee_id, date).size() +
                                    m_adjustments.list_pending_for_employee_date(employee_id, date).size();

        // With no events and nothing pending, an earlier result would be stale, so it is removed
        // and the date is missing from the returned list. With no events but something pending, a
        // row is still written, so that the day shows as in review.
        if (kept.empty() && pending == 0) {
            m_results.delete_by_employee_date(employee_id, date);
            continue;
        }

        // The order of the operands matters: without a schedule the first one is true and
        // `schedule` is not dereferenced.
        const bool allow_multiple_breaks = schedule_free || schedule->allow_multiple_breaks;
        const auto interpretation = domain::interpret_attendance_events(kept, std::nullopt, allow_multiple_breaks);
        const std::int64_t worked = interpretation.worked_minutes();
        const std::int64_t breaks = interpretation.break_minutes();
        std::vector<std::string> notes;
        for (const auto& issue : interpretation.issues()) {
            notes.push_back(issue.display());
        }

        std::int64_t lateness = 0;
        std::int64_t overtime = 0;
        if (schedule_free) {
            const LocalDate week = domain::week_start(date);
            // The total is loaded at the first schedule-free day of each week. A run that starts
            // on Wednesday reads Monday and Tuesday from storage; on Thursday it uses that sum
            // plus Wednesday's minutes. Days this run has already stored or deleted in the week
            // are reflected in what is read.
            if (current_week != week) {
                // Read once per week; later days of the run add what they store.
                current_week = week;
                prior_minutes = 0;
                // On a Monday no earlier day of the week exists, and the range to read would end
                // before it starts.
                if (date > week) {
                    for (const auto& stored : m_results.list_between(week, domain::add_days(date, -1), employee_id)) {
                        prior_minutes += std::max(0, stored.worked_minutes);
                    }
                }
            }
            // Hours to minutes, with a negative setting counted as 0: 44 hours give 2640. The
            // 64-bit factor makes the product 64-bit too.
            const std::int64_t limit = std::max(0, m_settings.get_weekly_hours_limit(date)) * std::int64_t{60};
            overtime = domain::schedule_free_overtime_minutes(worked, limit, workdays, prior_minutes);
        } else {
            // Lateness runs from the end of the tolerance, not from the expected time: expected
            // 08:00, tolerance 10 and a check-in at 08:15 give 5 minutes. Without a check-in it
            // stays 0.
            if (const auto first_check_in = interpretation.first_check_in()) {
                const auto tolerated = domain::add_minutes(domain::combine(date, schedule->expected_check_in),
                                                           schedule->lateness_tolerance_minutes);
                lateness = domain::whole_minutes_between(tolerated, *first_check_in);
            }
            const auto planned_start = domain::combine(date, schedule->expected_check_in);
            auto planned_end = domain::combine(date, schedule->expected_check_out);
            // A shift that ends at or before its start time ends on the next day: 22:00 to 06:00
            // spans 480 minutes. Equal times span a full 24 hours.
            if (schedule->allow_overnight && schedule->expected_check_out <= schedule->expected_check_in) {
                planned_end = domain::combine(domain::add_days(date, 1), schedule->expected_check_out);
            }
            // The expected break is not planned work, so 480 minutes with a break of 60 leave 420.
            // A break longer than the span gives 0 instead of a negative plan, which would inflate
            // the overtime.
            const std::int64_t planned = std::max<std::int64_t>(
                0, domain::whole_minutes_between(planned_start, planned_end) - schedule->expected_break_minutes);
            // With 420 planned minutes, 450 worked give 30 of overtime. A schedule that does not
            // apply overtime leaves it at 0 however long the day was.
            if (schedule->apply_overtime) {
                overtime = std::max<std::int64_t>(0, worked - planned);
            }
        }
        // Scheduled days count towards the weekly total as well, but only once it has been loaded
        // for this week. Before that the day need not be added, since the later load finds it
        // among the stored results.
        if (current_week == domain::week_start(date)) {
            prior_minutes += std::max<std::int64_t>(0, worked);
        }
        // Exceeding a global limit only adds a note; the minutes and the status are left alone.
        // With 14 hours the note appears from 841 minutes, not at exactly 840.
        if (worked > max_shift_hours * 60) {
            notes.push_back("Jornada supera límite global de " + std::to_string(max_shift_hours) + "h");
        }
        if (breaks > max_break_minutes) {
            notes.push_back("Descanso supera límite global de " + std::to_string(max_break_minutes) + " minutos");
        }

        persistence::AttendanceResultValues values;
        // The assigned schedule is recorded even in informative mode, where it had no part in the
        // figures.
        values.schedule_id = schedule ? std::optional<std::int64_t>(schedule->id) : std::nullopt;
        values.first_check_in = interpretation.first_check_in();
        values.last_check_out = interpretation.last_check_out();
        values.worked_minutes = static_cast<int>(worked);
        values.break_minutes = static_cast<int>(breaks);
        values.lateness_minutes = static_cast<int>(lateness);
        values.overtime_minutes = static_cast<int>(overtime);
        // Anything pending outranks the interpreted status, so reprocessing cannot take a day out
        // of review while a request or adjustment is open.
        values.status = pending > 0 ? domain::AttendanceStatus::IN_REVIEW : interpretation.status();
        values.novelty_notes =
            notes.empty() ? std::nullopt : std::optional<std::string>(domain::join_novelty_notes(notes));
        values.source_event_count = static_cast<int>(kept.size());
        values.processor_version = kProcessorVersion;
        // The returned entry is built from the row the repository hands back, not from the values
        // sent to it.
        const auto stored = m_results.upsert(employee_id, date, values);
        processed.push_back(ProcessedDay{employee_id,
                                         date,
                                         stored.worked_minutes,
                                         stored.break_minutes,
                                         stored.lateness_minutes,
                                         stored.overtime_minutes,
                                         std::string(domain::to_text(stored.status))});
    }

    domain::Json metadata = domain::Json::object();
    metadata["from_date"] = domain::format_date(from_date);
    metadata["to_date"] = domain::format_date(to_date);
    m_audit.log(trigger_user_id, "ATTENDANCE_REPROCESSED", "attendance_results", std::to_string(employee_id), metadata);
    // The count covers stored days only; dates whose result was deleted are not in it.
    diagnostics::log_debug("velmora.processing",
                           "Attendance processed for employee=" + std::to_string(employee_id) +
                               " from=" + domain::format_date(from_date) + " to=" + domain::format_date(to_date) +
                               " count=" + std::to_string(processed.size()));
    return processed;
}

// Holds references only; the repositories and the audit service must outlive it.
AdjustmentService::AdjustmentService(persistence::AdjustmentRepository& adjustments,
                                     persistence::AttendanceResultRepository& results,
                                     AuditService& audit)
    : m_adjustments(adjustments)
    , m_results(results)
    , m_audit(audit)
{}

// Saves the adjustment, marks the day and then writes the audit entry, in that order. The raw
// markings and the computed minutes are not touched here.
AdjustmentRecord AdjustmentService::create_adjustment(std::int64_t employee_id,
                                                      const LocalDate& work_date,
                                                      domain::AdjustmentType adjustment_type,
                                                      const std::string& reason,
                                                      std::optional<std::int64_t> actor_user_id,
                                                      std::optional<std::int64_t> target_raw_event_id,
                                                      std::optional<std::int64_t> target_result_id,
                                                      const std::optional<std::string>& field_name,
                                                      const std::optional<std::string>& old_value,
                                                      const std::optional<std::string>& new_value)
{
    // Comes first because the audit entry needs the id assigned on creation. The optional target
    // and field values are passed on without being checked here.
    const auto created = m_adjustments.create(employee_id,
                                              work_date,
                                              adjustment_type,
                                              reason,
                                              actor_user_id,
                                              target_raw_event_id,
                                              target_result_id,
                                              field_name,
                                              old_value,
                                              new_value);
    // Shows the review at once, without waiting for a reprocessing run. A later run reaches the
    // same status by itself, since it counts the day's pending adjustments.
    m_results.force_status(employee_id, work_date, domain::AttendanceStatus::IN_REVIEW);
    // The entry names the employee and the day; the reason and the old and new values are not
    // copied into it.
    domain::Json metadata = domain::Json::object();
    metadata["employee_id"] = employee_id;
    metadata["work_date"] = domain::format_date(work_date);
    m_audit.log(actor_user_id, "ADJUSTMENT_CREATED", "adjustments", std::to_string(created.id), metadata);
    return AdjustmentRecord{created.id,
                            created.employee_id,
                            created.work_date,
                            std::string(domain::to_text(created.adjustment_type)),
                            created.reason,
                            std::string(domain::to_text(created.status)),
                            created.created_at};
}

} // namespace velmora::application
