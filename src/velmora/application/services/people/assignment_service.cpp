/*
 * Gives employees a schedule for a span of dates, ends those assignments and reads them back as
 * records. An assignment fixes the weekday that takes Sunday's place; it is worked out once from
 * the schedule's working days and stored with the row. Writes run in a set order: look up and
 * check everything, change the row through the repository, then log the change under the acting
 * user. Refusals are raised as domain::ValueError before the first write of a call. Reads go
 * straight to the assignment repository and pass through the same record conversion as the writes.
 */
#include "velmora/application/services/people/assignment_service.h"

#include <set>
#include <utility>

#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"

namespace velmora::application {

namespace {

constexpr const char* kEntityType = "employee_schedule_assignments";

// Copies a stored row into the record handed to callers and adds the weekday's display name. Both
// names stay empty when the row carries no linked employee or schedule, so callers must not rely
// on them being set.
AssignmentRecord to_record(const persistence::EmployeeScheduleAssignment& assignment)
{
    AssignmentRecord record;
    record.id = assignment.id;
    record.employee_id = assignment.employee_id;
    record.schedule_id = assignment.schedule_id;
    record.observed_sunday_weekday = assignment.observed_sunday_weekday;
    record.observed_sunday_weekday_name = domain::weekday_name(assignment.observed_sunday_weekday);
    record.starts_on = assignment.starts_on;
    record.ends_on = assignment.ends_on;
    record.is_active = assignment.is_active;
    record.created_at = assignment.created_at;
    if (assignment.employee) {
        record.employee_name = assignment.employee->full_name;
    }
    if (assignment.schedule) {
        record.schedule_name = assignment.schedule->name;
    }
    return record;
}

} // namespace

int resolve_observed_sunday_weekday(std::string_view active_weekdays_json, std::optional<int> requested_weekday)
{
    // Weekdays are numbered 0 to 6, with 6 as Sunday. Repeated entries collapse in the set, and
    // numbers outside the range are ignored instead of refused.
    std::set<int> working;
    for (const int weekday : parse_active_weekdays(active_weekdays_json)) {
        if (weekday >= 0 && weekday <= 6) {
            working.insert(weekday);
        }
    }
    std::vector<int> free_days;
    // Counting upwards keeps the free days in ascending order, which the default choice below and
    // the list in the error text both depend on.
    for (int weekday = 0; weekday <= 6; ++weekday) {
        if (!working.contains(weekday)) {
            free_days.push_back(weekday);
        }
    }
    if (!requested_weekday) {
        // With working days 0 to 5, day 6 is free and is returned. With 1 to 6 the only free day
        // is 0, so the result is 0. With all seven worked there is no free day and the result
        // falls back to 6.
        if (free_days.empty() || !working.contains(6)) {
            return 6;
        }
        return free_days.front();
    }
    const int requested = *requested_weekday;
    if (requested < 0 || requested > 6) {
        throw domain::ValueError("El dominical trasladado debe ser un dia de la semana valido");
    }
    // A schedule that works all seven days has no free day to choose from, so this check is
    // skipped and any weekday from 0 to 6 is accepted. Otherwise the request must be one of the
    // free days: with 5 and 6 free, a request for 2 is refused and the message names both.
    if (!free_days.empty() && !std::set<int>(free_days.begin(), free_days.end()).contains(requested)) {
        std::string names;
        for (const int weekday : free_days) {
            names += (names.empty() ? "" : ", ") + domain::weekday_name(weekday);
        }
        throw domain::ValueError(
            "El dominical trasladado debe seleccionarse entre los dias no laborables del horario (" + names + ")");
    }
    return requested;
}

AssignmentService::AssignmentService(persistence::AssignmentRepository& assignments,
                                     persistence::EmployeeRepository& employees,
                                     persistence::ScheduleRepository& schedules,
                                     AuditService& audit)
    : m_assignments(assignments)
    , m_employees(employees)
    , m_schedules(schedules)
    , m_audit(audit)
{}

std::vector<AssignmentRecord>
AssignmentService::assign_schedule_to_employees(std::int64_t schedule_id,
                                                const std::vector<std::int64_t>& employee_ids,
                                                const domain::LocalDate& starts_on,
                                                const std::optional<domain::LocalDate>& ends_on,
                                                std::optional<std::int64_t> actor_user_id,
                                                std::optional<int> observed_sunday_weekday)
{
    const auto schedule = m_schedules.get_by_id(schedule_id);
    if (!schedule) {
        throw domain::ValueError("Horario no encontrado");
    }
    // The weekday depends on the schedule alone, so one value serves every employee in the list.
    // An invalid request throws here, before anything is stored.
    const int weekday = resolve_observed_sunday_weekday(schedule->active_weekdays_json, observed_sunday_weekday);
    // Equal dates pass, which allows an assignment of a single day. No end date means open-ended.
    if (ends_on && *ends_on < starts_on) {
        throw domain::ValueError("La fecha fin no puede ser menor a la fecha inicio");
    }
    // Unknown ids are dropped before the first write, so a bad id never leaves a part-done list behind.
    std::vector<std::int64_t> known;
    // Order and repeats are kept: an id given twice is assigned twice. If no id is known, the
    // result is an empty list and not an error.
    for (const auto employee_id : employee_ids) {
        if (m_employees.get_by_id(employee_id)) {
            known.push_back(employee_id);
        }
    }

    std::vector<AssignmentRecord> created;
    for (const auto employee_id : known) {
        const auto assignment =
            m_assignments.assign(employee_id, schedule_id, weekday, starts_on, ends_on, actor_user_id);
        domain::Json details = domain::Json::object();
        details["employee_id"] = employee_id;
        details["schedule_id"] = schedule_id;
        details["starts_on"] = domain::format_date(assignment.starts_on);
        // An open-ended assignment is logged with an explicit JSON null, so the key is present in
        // each entry.
        details["ends_on"] =
            assignment.ends_on ? domain::Json(domain::format_date(*assignment.ends_on)) : domain::Json();
        details["observed_sunday_weekday"] = weekday;
        m_audit.log(actor_user_id, "SCHEDULE_ASSIGNED", kEntityType, std::to_string(assignment.id), details);
        auto record = to_record(assignment);
        // The names are blanked even if the repository linked the rows, which keeps the result the
        // same whatever it loaded. Callers that need names use list_assignments.
        record.employee_name.clear();
        record.schedule_name.clear();
        created.push_back(std::move(record));
    }
    return created;
}

int AssignmentService::clear_schedule_for_employee(std::int64_t employee_id,
                                                   const domain::LocalDate& effective_on,
                                                   std::optional<std::int64_t> actor_user_id)
{
    if (!m_employees.get_by_id(employee_id)) {
        throw domain::ValueError("Empleado no encontrado");
    }
    const int cleared = m_assignments.clear_active_assignments(employee_id, effective_on);
    domain::Json details = domain::Json::object();
    details["employee_id"] = employee_id;
    details["effective_on"] = domain::format_date(effective_on);
    details["cleared_count"] = cleared;
    // One call can end several rows, so the entry carries the employee's id where an assignment's
    // entry carries the row's own id. It is written even when the count is zero.
    m_audit.log(actor_user_id, "SCHEDULE_UNASSIGNED", kEntityType, std::to_string(employee_id), details);
    return cleared;
}

std::optional<AssignmentRecord> AssignmentService::get_assignment_for_date(std::int64_t employee_id,
                                                                           const domain::LocalDate& target_date) const
{
    const auto assignment = m_assignments.get_active_assignment_for_date(employee_id, target_date);
    if (!assignment) {
        return std::nullopt;
    }
    auto record = to_record(*assignment);
    // Only the employee's name is blanked; the schedule's name stays for callers that show which
    // schedule applies on the date.
    record.employee_name.clear();
    return record;
}

std::vector<AssignmentRecord> AssignmentService::list_assignments() const
{
    std::vector<AssignmentRecord> records;
    for (const auto& assignment : m_assignments.list_all()) {
        records.push_back(to_record(assignment));
    }
    return records;
}

} // namespace velmora::application
