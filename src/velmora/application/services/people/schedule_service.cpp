/*
 * Creates, changes and reads named work schedules on top of a repository, turning the caller's
 * input into stored values and stored rows into records. A change passes the permission check
 * first, then the name and minute checks if it carries a full input, then the repository and last
 * the audit log, so a refusal leaves no entry behind. Weekdays are a vector of integers for
 * callers and JSON text in storage, with one function for each direction. The reading methods
 * check no permission and log nothing.
 */
#include "velmora/application/services/people/schedule_service.h"

#include <utility>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/schedule_repository.h"

namespace velmora::application {

namespace {

constexpr const char* kManageSchedules = "manage_schedules";
constexpr const char* kScheduleNotFound = "Horario no encontrado";
constexpr const char* kEntityType = "work_schedules";

// Zero passes for both values, so a schedule may have no break and no tolerance. The two times are
// not compared here.
void check_minutes(const ScheduleInput& input)
{
    if (input.expected_break_minutes < 0 || input.lateness_tolerance_minutes < 0) {
        throw domain::ValueError("Los minutos no pueden ser negativos");
    }
}

// The name is a separate argument because the caller has already trimmed it for the duplicate
// lookup; input.name is still the raw text and must not be stored in its place.
persistence::WorkScheduleValues to_values(const ScheduleInput& input, std::string trimmed_name)
{
    persistence::WorkScheduleValues values;
    values.name = std::move(trimmed_name);
    values.expected_check_in = input.expected_check_in;
    values.expected_check_out = input.expected_check_out;
    values.expected_break_minutes = input.expected_break_minutes;
    values.lateness_tolerance_minutes = input.lateness_tolerance_minutes;
    values.apply_overtime = input.apply_overtime;
    values.active_weekdays_json = active_weekdays_text(input.active_weekdays);
    values.allow_overnight = input.allow_overnight;
    values.allow_multiple_breaks = input.allow_multiple_breaks;
    values.alert_threshold_minutes = input.alert_threshold_minutes;
    return values;
}

domain::Json name_details(const std::string& name)
{
    domain::Json details = domain::Json::object();
    details["name"] = name;
    return details;
}

// Weekday text that cannot be parsed becomes an empty list here instead of an error, so one
// unreadable row does not stop a whole listing.
ScheduleRecord to_schedule_record(const persistence::WorkSchedule& schedule)
{
    ScheduleRecord record;
    record.id = schedule.id;
    record.name = schedule.name;
    record.expected_check_in = schedule.expected_check_in;
    record.expected_check_out = schedule.expected_check_out;
    record.expected_break_minutes = schedule.expected_break_minutes;
    record.lateness_tolerance_minutes = schedule.lateness_tolerance_minutes;
    record.apply_overtime = schedule.apply_overtime;
    record.active_weekdays = parse_active_weekdays(schedule.active_weekdays_json);
    record.allow_overnight = schedule.allow_overnight;
    record.allow_multiple_breaks = schedule.allow_multiple_breaks;
    record.alert_threshold_minutes = schedule.alert_threshold_minutes;
    record.is_active = schedule.is_active;
    record.created_at = schedule.created_at;
    record.updated_at = schedule.updated_at;
    return record;
}

} // namespace

// One item that is not an integer empties the whole result: "[0, 1.5]" gives no weekdays, not just
// 0. A far-out integer keeps its place as -1, so "[0, 5000, 2]" gives 0, -1, 2. Values from -1000
// to 1000 pass unchanged, so callers cannot assume a range of 0 to 6.
std::vector<int> parse_active_weekdays(std::string_view active_weekdays_json)
{
    domain::Json parsed;
    try {
        parsed = domain::parse_json(std::string(active_weekdays_json));
    } catch (const domain::ValueError&) {
        return {};
    }
    if (!parsed.is_array()) {
        return {};
    }
    std::vector<int> weekdays;
    for (const auto& item : parsed) {
        if (!item.is_number_integer()) {
            return {};
        }
        const auto value = item.get<long long>();
        // Far-out numbers cannot name a weekday; keep them out of int range trouble.
        weekdays.push_back(value < -1000 || value > 1000 ? -1 : static_cast<int>(value));
    }
    return weekdays;
}

// An empty vector becomes an empty JSON list, which parse_active_weekdays reads back as no
// weekdays.
std::string active_weekdays_text(const std::vector<int>& active_weekdays)
{
    return domain::dump_spaced(domain::Json(active_weekdays));
}

ScheduleService::ScheduleService(persistence::ScheduleRepository& schedules, AuditService& audit, AuthService& auth)
    : m_schedules(schedules)
    , m_audit(audit)
    , m_auth(auth)
{}

ScheduleRecord ScheduleService::create_schedule(const ScheduleInput& input, std::optional<std::int64_t> actor_user_id)
{
    // Runs before the name lookup, so a user without the permission cannot learn from the error
    // whether a name is taken.
    m_auth.require_permission(actor_user_id, kManageSchedules);
    // The lookup and the stored row use the same trimmed text; otherwise a name differing only in
    // outer spaces would pass as new.
    std::string name = domain::trim(input.name);
    if (m_schedules.get_by_name(name)) {
        throw domain::ValueError("Ya existe un horario con ese nombre");
    }
    check_minutes(input);
    const auto schedule = m_schedules.create(to_values(input, std::move(name)), actor_user_id);
    // The entry needs the id and name of the stored row, so it can only follow the create.
    m_audit.log(
        actor_user_id, "SCHEDULE_CREATED", kEntityType, std::to_string(schedule.id), name_details(schedule.name));
    return to_schedule_record(schedule);
}

ScheduleRecord ScheduleService::update_schedule(std::int64_t schedule_id,
                                                const ScheduleInput& input,
                                                std::optional<std::int64_t> actor_user_id)
{
    m_auth.require_permission(actor_user_id, kManageSchedules);
    std::string name = domain::trim(input.name);
    // The schedule's own row does not count as a duplicate: schedule 7 may be saved again under
    // its present name, but not under the name held by schedule 9.
    if (const auto holder = m_schedules.get_by_name(name); holder && holder->id != schedule_id) {
        throw domain::ValueError("Ya existe un horario con ese nombre");
    }
    check_minutes(input);
    const auto schedule = m_schedules.update(schedule_id, to_values(input, std::move(name)), actor_user_id);
    // An unknown id shows only in the empty result of the update, and throwing here keeps a change
    // that never happened out of the audit log.
    if (!schedule) {
        throw domain::ValueError(kScheduleNotFound);
    }
    m_audit.log(
        actor_user_id, "SCHEDULE_UPDATED", kEntityType, std::to_string(schedule->id), name_details(schedule->name));
    return to_schedule_record(*schedule);
}

ScheduleRecord ScheduleService::set_schedule_active(std::int64_t schedule_id,
                                                    bool is_active,
                                                    std::optional<std::int64_t> actor_user_id)
{
    m_auth.require_permission(actor_user_id, kManageSchedules);
    const auto schedule = m_schedules.set_active(schedule_id, is_active, actor_user_id);
    if (!schedule) {
        throw domain::ValueError(kScheduleNotFound);
    }
    // The details hold the new state and not the name, unlike the entries for creation and update.
    domain::Json details = domain::Json::object();
    details["is_active"] = is_active;
    m_audit.log(actor_user_id, "SCHEDULE_STATUS_CHANGED", kEntityType, std::to_string(schedule->id), details);
    return to_schedule_record(*schedule);
}

std::vector<ScheduleRecord> ScheduleService::list_schedules(bool include_inactive) const
{
    std::vector<ScheduleRecord> records;
    for (const auto& schedule : m_schedules.list_all(include_inactive)) {
        records.push_back(to_schedule_record(schedule));
    }
    return records;
}

std::optional<ScheduleRecord> ScheduleService::get_schedule(std::int64_t schedule_id) const
{
    // An unknown id is an ordinary empty answer here, while the changing methods throw for it.
    const auto schedule = m_schedules.get_by_id(schedule_id);
    if (!schedule) {
        return std::nullopt;
    }
    return to_schedule_record(*schedule);
}

} // namespace velmora::application
