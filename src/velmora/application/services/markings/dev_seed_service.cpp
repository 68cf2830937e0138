/*
 * Empties the business tables of a database that holds no markings and, on request, fills it with
 * a small fixed demo set. The public operations check the reset permission before they touch data.
 * Clearing runs its deletes inside one session write, while loading goes through the regular
 * employee, schedule, assignment and event services one record at a time, skipping records it
 * already finds. Loading has to follow that order, because assignments need employee and schedule
 * ids and markings need employee ids. A reset writes its audit entry last.
 */
#include "velmora/application/services/markings/dev_seed_service.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/device_repository.h"
#include "velmora/persistence/repositories/employee_leave_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/outbox_repository.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/session.h"

namespace velmora::application {

using domain::EventType;
using domain::LocalDate;

namespace {

constexpr std::string_view kResetPermission = "manage_business_data_reset";
// Stored as the observation of each demo marking and compared again on the next load. With a
// different text, demo markings already stored would no longer be recognised as present.
constexpr const char* kSeedObservation = "DEV_AUTO_SEED";
constexpr const char* kAppendOnlyMessage = "Las marcaciones originales son append-only. Para una base de desarrollo "
                                           "completamente vacía cree un ATTENDANCE_HOME nuevo; no se borrarán hechos "
                                           "históricos.";
// The two names act as keys: they tie the employee table to the schedules built below and to the
// name lookup in load_demo_data.
constexpr const char* kDayScheduleName = "Demo Diurno";
constexpr const char* kNightScheduleName = "Demo Nocturno";

struct DemoEmployee
{
    // Matched against the stored employee code and against DemoMarking::code, so the same spelling
    // is needed in both tables.
    const char* code;
    const char* document;
    const char* full_name;
    const char* position;
    // Has to be the name of a schedule that is active after loading; otherwise the employee is
    // skipped when schedules are assigned.
    const char* schedule;
};

constexpr DemoEmployee kDemoEmployees[] = {
    {"DEV-001", "900001", "Laura Gomez Demo", "Analista de operaciones", kDayScheduleName},
    {"DEV-002", "900002", "Carlos Ruiz Demo", "Auxiliar administrativo", kDayScheduleName},
    {"DEV-003", "900003", "Marta Diaz Demo", "Supervisora nocturna", kNightScheduleName},
};

struct DemoMarking
{
    const char* code;
    // Days added to the load date. The night shift uses 1 for its markings after midnight, so they
    // fall on the following calendar day.
    int day_offset;
    int hour;
    int minute;
    EventType type;
};

// Listed in time order for each employee, because they are registered in this order and
// registration checks each one against the employee's stored sequence. The times vary against the
// schedules: 08:03 is inside the 10 minute tolerance after 08:00 and 08:30 is outside it, and the
// night break lasts 30 minutes where 45 are expected.
constexpr DemoMarking kDemoMarkings[] = {
    {"DEV-001", 0, 8, 3, EventType::CHECK_IN},
    {"DEV-001", 0, 12, 0, EventType::BREAK_START},
    {"DEV-001", 0, 13, 0, EventType::BREAK_END},
    {"DEV-001", 0, 17, 20, EventType::CHECK_OUT},
    {"DEV-002", 0, 8, 30, EventType::CHECK_IN},
    {"DEV-002", 0, 12, 10, EventType::BREAK_START},
    {"DEV-002", 0, 13, 5, EventType::BREAK_END},
    {"DEV-002", 0, 18, 5, EventType::CHECK_OUT},
    {"DEV-003", 0, 21, 2, EventType::CHECK_IN},
    {"DEV-003", 1, 1, 30, EventType::BREAK_START},
    {"DEV-003", 1, 2, 0, EventType::BREAK_END},
    {"DEV-003", 1, 6, 25, EventType::CHECK_OUT},
};

std::vector<ScheduleInput> demo_schedules()
{
    ScheduleInput day;
    day.name = kDayScheduleName;
    day.expected_check_in = {8, 0, 0, 0};
    day.expected_check_out = {17, 0, 0, 0};
    day.expected_break_minutes = 60;
    day.lateness_tolerance_minutes = 10;
    day.apply_overtime = true;
    day.active_weekdays = {0, 1, 2, 3, 4};
    day.allow_overnight = false;
    day.allow_multiple_breaks = false;
    ScheduleInput night;
    night.name = kNightScheduleName;
    night.expected_check_in = {21, 0, 0, 0};
    // Earlier than the 21:00 check-in, so the shift ends on the next day after nine hours;
    // allow_overnight below goes together with this.
    night.expected_check_out = {6, 0, 0, 0};
    night.expected_break_minutes = 45;
    night.lateness_tolerance_minutes = 10;
    night.apply_overtime = true;
    night.active_weekdays = {0, 1, 2, 3, 4, 5};
    night.allow_overnight = true;
    night.allow_multiple_breaks = true;
    // Set for the night schedule only; the day schedule keeps the default of ScheduleInput.
    night.alert_threshold_minutes = 20;
    return {day, night};
}

} // namespace

// The services are held by reference and must outlive this object. A null clock is replaced by
// support::active_clock(), so m_clock needs no check at each use unless that function returns
// null.
DevSeedService::DevSeedService(persistence::SessionFactory session_factory,
                               AuthService& auth,
                               AuditService& audit,
                               EmployeeService& employees,
                               ScheduleService& schedules,
                               AssignmentService& assignments,
                               EventService& events,
                               std::shared_ptr<const support::Clock> clock)
    : m_session_factory(std::make_unique<const persistence::SessionFactory>(std::move(session_factory)))
    , m_auth(auth)
    , m_audit(audit)
    , m_employees(employees)
    , m_schedules(schedules)
    , m_assignments(assignments)
    , m_events(events)
    , m_clock(clock ? std::move(clock) : support::active_clock())
{}

// Defined here, where SessionFactory is a complete type; the unique_ptr could not delete it from
// the header, which only forward-declares it.
DevSeedService::~DevSeedService() = default;

// An absent user id is passed on as it is, so the auth service decides what a call without an
// actor may do.
void DevSeedService::require_reset_permission(std::optional<std::int64_t> actor_user_id) const
{
    if (!m_auth.user_has_permission(actor_user_id, kResetPermission)) {
        throw domain::PermissionError("El usuario no tiene permiso para reiniciar datos de negocio");
    }
}

DevSeedStatistics DevSeedService::prepare_startup_mode(std::string_view mode, std::optional<std::int64_t> actor_user_id)
{
    // Trimming and lowering makes " Demo " equal to "demo". An unknown mode is refused here,
    // before the permission check and before anything is deleted.
    const std::string normalized = domain::to_lower(domain::trim(mode));
    if (normalized != "clean" && normalized != "demo") {
        throw domain::ValueError("Modo de datos de desarrollo no soportado");
    }
    require_reset_permission(actor_user_id);
    DevSeedStatistics statistics = clear();
    if (normalized == "demo") {
        // Only the three load counts are copied. Assigning the whole result would replace the
        // removal counts from clear() with the zeros that load_demo_data leaves in them.
        const auto loaded = load_demo_data(actor_user_id);
        statistics.employees = loaded.employees;
        statistics.schedules = loaded.schedules;
        statistics.events_created = loaded.events_created;
    }
    // Comes after clear(), which empties the audit log and would take an earlier entry with it.
    // When loading throws, this line is not reached and no reset entry is written.
    audit_reset(normalized, statistics, actor_user_id);
    return statistics;
}

DevSeedStatistics DevSeedService::clear_business_data(std::optional<std::int64_t> actor_user_id)
{
    require_reset_permission(actor_user_id);
    const auto statistics = clear();
    audit_reset("clean", statistics, actor_user_id);
    return statistics;
}

DevSeedStatistics DevSeedService::clear()
{
    DevSeedStatistics statistics;
    // The list is used only for its size, capped by the limit passed. Any count above 0 throws, so
    // events_removed is 0 in every result that clear() returns.
    statistics.events_removed = static_cast<std::int64_t>(m_events.lists().list_recent_events(100000).size());
    if (statistics.events_removed > 0) {
        throw domain::ValueError(kAppendOnlyMessage);
    }
    m_session_factory->write([&](persistence::Session& session) {
        // A marking written by another process since the check above would make the reset fail half-way.
        if (persistence::count_raw_events(session) > 0) {
            throw domain::ValueError(kAppendOnlyMessage);
        }
        // Counted before the deletes, within the same write, since afterwards both counts would be
        // 0.
        statistics.employees_removed = persistence::count_employees(session);
        statistics.schedules_removed = persistence::count_schedules(session);
        // Children before parents: every row that points at an employee goes before the employees.
        persistence::delete_all_adjustments(session);
        persistence::delete_all_attendance_results(session);
        persistence::delete_all_assignments(session);
        persistence::delete_all_leave_periods(session);
        // Mobile markings not yet projected, with their outbox entries and spent tokens.
        persistence::delete_attendance_event_outbox(session);
        persistence::delete_phone_markings(session);
        persistence::delete_all_activation_codes(session);
        // Phones belong to an employee; kiosk stations belong to none and stay enrolled.
        persistence::delete_employee_devices(session);
        // Goes after the assignments, which refer to schedules by id.
        persistence::delete_all_schedules(session);
        persistence::delete_all_employees(session);
        persistence::clear_audit_log(session);
    });
    return statistics;
}

// Can be repeated: employees are matched by code, schedules by name and markings by their content.
// A second run on the same day finds the earlier records and adds nothing, while a run on a later
// day reuses employees and schedules but creates markings with the new dates.
DevSeedStatistics DevSeedService::load_demo_data(std::optional<std::int64_t> actor_user_id)
{
    require_reset_permission(actor_user_id);
    // Read once so that assignments and markings share one base day even if midnight passes during
    // the load.
    const LocalDate today = m_clock->today();

    std::set<std::string> codes;
    for (const auto& employee : m_employees.list_employees(true)) {
        codes.insert(employee.employee_id);
    }
    for (const auto& demo : kDemoEmployees) {
        if (codes.contains(demo.code)) {
            continue;
        }
        EmployeeInput input;
        input.employee_code = demo.code;
        input.full_name = demo.full_name;
        input.document_id = demo.document;
        input.position = demo.position;
        input.document_type = "GEN";
        m_employees.create_employee(input, actor_user_id);
    }
    // Listed again after the creation step so that new and existing employees are both found with
    // their ids. A demo code that is inactive is left out, and so gets neither an assignment nor
    // markings.
    std::map<std::string, std::int64_t> active_employees; // code -> id
    for (const auto& employee : m_employees.list_employees(false)) {
        if (employee.is_active) {
            active_employees.emplace(employee.employee_id, employee.id);
        }
    }

    // A schedule that already has a demo name is kept as it is, even if its hours differ from
    // demo_schedules().
    std::set<std::string> schedule_names;
    for (const auto& schedule : m_schedules.list_schedules(true)) {
        schedule_names.insert(schedule.name);
    }
    for (const auto& input : demo_schedules()) {
        if (!schedule_names.contains(input.name)) {
            m_schedules.create_schedule(input, actor_user_id);
        }
    }
    std::map<std::string, std::int64_t> active_schedules; // name -> id
    for (const auto& schedule : m_schedules.list_schedules(false)) {
        if (schedule.is_active) {
            active_schedules.emplace(schedule.name, schedule.id);
        }
    }

    if (!active_employees.empty() && active_schedules.contains(kDayScheduleName)) {
        // One snapshot is enough for the loop, because each demo employee appears once in the
        // table and so no assignment made here has to be seen again.
        const auto existing = m_assignments.list_assignments();
        for (const auto& demo : kDemoEmployees) {
            const auto employee = active_employees.find(demo.code);
            const auto schedule = active_schedules.find(demo.schedule);
            if (employee == active_employees.end() || schedule == active_schedules.end()) {
                continue;
            }
            // An inactive assignment, or an active one to another schedule, does not count, and
            // the demo schedule is then assigned.
            const bool assigned = std::any_of(existing.begin(), existing.end(), [&](const AssignmentRecord& a) {
                return a.is_active && a.employee_id == employee->second && a.schedule_id == schedule->second;
            });
            if (!assigned) {
                // Dated 15 days back, so a load on 20 March uses 5 March and the date lies before
                // all the demo markings.
                m_assignments.assign_schedule_to_employees(
                    schedule->second, {employee->second}, domain::add_days(today, -15), std::nullopt, actor_user_id);
            }
        }
    }

    // Taken before the loop and not refreshed; the demo table holds no duplicates, so markings
    // registered below need not be found in it.
    const auto recent = m_events.lists().list_recent_events(5000);
    std::int64_t created = 0;
    for (const auto& marking : kDemoMarkings) {
        const auto employee = active_employees.find(marking.code);
        if (employee == active_employees.end()) {
            continue;
        }
        // For a load on 20 March, the entry with offset 1 and 01:30 becomes 21 March 01:30.
        const auto time = domain::combine(domain::add_days(today, marking.day_offset),
                                          domain::LocalTime{marking.hour, marking.minute, 0, 0});
        const std::string type(domain::to_text(marking.type));
        // All four values must agree. A marking at the same time with another observation does not
        // pass for demo data.
        const bool present = std::any_of(recent.begin(), recent.end(), [&](const MarkingListRow& row) {
            return row.employee_id == employee->second && row.event_time == time && row.event_type == type &&
                   row.observation == kSeedObservation;
        });
        if (present) {
            continue;
        }
        // Each marking is registered by its own call, so when one throws, the load ends and the
        // remaining ones are not attempted.
        m_events.registration().register_manual_event(
            employee->second, time, marking.type, std::string(kSeedObservation), actor_user_id, false);
        ++created;
    }

    DevSeedStatistics statistics;
    // Counts all active employees found, not just the demo ones: with five others beside the
    // three, the result is 8. The schedule count works the same way, whereas events_created covers
    // this call alone.
    statistics.employees = static_cast<std::int64_t>(active_employees.size());
    statistics.schedules = static_cast<std::int64_t>(active_schedules.size());
    statistics.events_created = created;
    return statistics;
}

void DevSeedService::audit_reset(std::string_view mode,
                                 const DevSeedStatistics& statistics,
                                 std::optional<std::int64_t> actor)
{
    domain::Json details = domain::Json::object();
    details["mode"] = std::string(mode);
    details["employees_removed"] = statistics.employees_removed;
    details["schedules_removed"] = statistics.schedules_removed;
    details["events_removed"] = statistics.events_removed;
    // The load counts are added for a demo reset only, so a clean entry does not show zeros for a
    // load that never ran.
    if (mode == "demo") {
        details["employees"] = statistics.employees;
        details["schedules"] = statistics.schedules;
        details["events_created"] = statistics.events_created;
    }
    m_audit.log(actor, "BUSINESS_DATA_DEVELOPMENT_RESET", "business_data", std::nullopt, details);
}

} // namespace velmora::application
