/*
 * Registers, changes, deletes and lists periods of leave, and works out how much of each is really
 * in effect. A period keeps its stored dates, but the first day with attendance inside it ends it
 * on the day before. That effective end is not stored: it is computed on each read from markings
 * with their applied corrections, so later markings or corrections can change it. Writes go
 * through permission, lookup, normalising, contract and overlap checks where they apply, then the
 * repository and the audit log. Overlap is judged by effective dates, which lets a new period
 * begin after an older one was cut short by a return to work.
 */
#include "velmora/application/services/people/employee_leave_service.h"

#include <algorithm>
#include <utility>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/employee_leave_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

namespace {

constexpr const char* kManageLeaves = "manage_employee_leaves";
constexpr const char* kPeriodNotFound = "Incapacidad o permiso no encontrado";
constexpr const char* kEmployeeNotFound = "Empleado no encontrado";
constexpr const char* kEntityType = "employee_leave_periods";

// Input that has passed normalize: a known type, two real calendar dates in order, and a reason
// that is either absent or non-blank. The checks and writes below rely on this.
struct NormalizedPeriod
{
    domain::EmployeeLeaveType leave_type = domain::EmployeeLeaveType::INCAPACITY;
    domain::LocalDate starts_on;
    domain::LocalDate ends_on;
    std::optional<std::string> reason;
};

// A LocalDate can hold numbers that form no real day, such as 30 February, so dates from input are
// tested explicitly.
bool is_valid(const domain::LocalDate& date)
{
    return domain::is_valid_date(date.year, date.month, date.day);
}

NormalizedPeriod normalize(const LeavePeriodInput& input)
{
    NormalizedPeriod period;
    // Trimming and upper-casing let the type arrive in any letter case or with surrounding spaces.
    const auto type = domain::try_employee_leave_type_from_text(domain::to_upper_ascii(domain::trim(input.leave_type)));
    if (!type) {
        throw domain::ValueError("Tipo de novedad invalido");
    }
    period.leave_type = *type;
    // Validity is tested before order, so an impossible date gets its own message and is not
    // compared. Equal dates pass and give a period of one day.
    if (!is_valid(input.starts_on) || !is_valid(input.ends_on)) {
        throw domain::ValueError("Fechas invalidas para incapacidad o permiso");
    }
    if (input.ends_on < input.starts_on) {
        throw domain::ValueError("La fecha fin no puede ser menor a la fecha inicio");
    }
    period.starts_on = input.starts_on;
    period.ends_on = input.ends_on;
    if (input.reason) {
        // A reason of nothing but spaces is stored as absent, not as empty text.
        std::string reason = domain::trim(*input.reason);
        if (!reason.empty()) {
            period.reason = std::move(reason);
        }
    }
    return period;
}

// Keeps the whole period inside the employment contract. A missing bound is not checked, and the
// bounds themselves are allowed: with a contract starting on 1 March, a leave from 1 March passes
// and one from 28 February is refused.
void check_contract(const persistence::Employee& employee, const NormalizedPeriod& period)
{
    if (employee.employment_starts_on && period.starts_on < *employee.employment_starts_on) {
        throw domain::ValueError("La incapacidad o permiso no puede iniciar antes del inicio de vigencia contrato (" +
                                 domain::format_date(*employee.employment_starts_on) + ").");
    }
    if (employee.employment_ends_on && *employee.employment_ends_on < period.ends_on) {
        throw domain::ValueError("La incapacidad o permiso no puede terminar despues del fin de vigencia contrato (" +
                                 domain::format_date(*employee.employment_ends_on) + ").");
    }
}

// Carries the stored dates and the effective ones side by side. The caller computes the effective
// pair, because it may be clipped to a query range.
LeavePeriodRecord to_record(const persistence::EmployeeLeavePeriod& period,
                            const domain::LocalDate& effective_starts_on,
                            const domain::LocalDate& effective_ends_on)
{
    LeavePeriodRecord record;
    record.id = period.id;
    record.employee_id = period.employee_id;
    record.leave_type = std::string(domain::to_text(period.leave_type));
    record.leave_type_label = std::string(domain::employee_leave_type_label(period.leave_type));
    record.starts_on = period.starts_on;
    record.ends_on = period.ends_on;
    record.effective_starts_on = effective_starts_on;
    record.effective_ends_on = effective_ends_on;
    record.reason = period.reason ? domain::trim(*period.reason) : std::string();
    record.is_active = period.is_active;
    return record;
}

// Logs the stored dates, not the effective ones, since those shift with attendance. The free-text
// reason is left out of the details.
domain::Json audit_details(const persistence::EmployeeLeavePeriod& period)
{
    domain::Json details = domain::Json::object();
    details["employee_id"] = period.employee_id;
    details["leave_type"] = std::string(domain::to_text(period.leave_type));
    details["starts_on"] = domain::format_date(period.starts_on);
    details["ends_on"] = domain::format_date(period.ends_on);
    return details;
}

} // namespace

// The attendance days must be sorted in ascending order, as the binary search depends on it. For a
// leave from the 10th to the 20th with attendance on the 5th, 14th and 18th, the first day not
// before the 10th is the 14th, so the leave ends on the 13th. Attendance on the 10th itself gives
// the 9th, an end before the start, which callers must read as no day in effect.
domain::LocalDate leave_effective_end(const domain::LocalDate& starts_on,
                                      const domain::LocalDate& ends_on,
                                      const std::vector<domain::LocalDate>& attendance_days)
{
    const auto first = std::lower_bound(attendance_days.begin(), attendance_days.end(), starts_on);
    // Days beyond the period's end do not shorten it, which lets callers pass one list covering
    // several periods.
    if (first != attendance_days.end() && *first <= ends_on) {
        return domain::add_days(*first, -1);
    }
    return ends_on;
}

EmployeeLeaveService::EmployeeLeaveService(persistence::EmployeeLeaveRepository& leaves,
                                           persistence::EmployeeRepository& employees,
                                           persistence::RawEventRepository& raw_events,
                                           persistence::AdjustmentRepository& adjustments,
                                           AuditService& audit,
                                           AuthService& auth)
    : m_leaves(leaves)
    , m_employees(employees)
    , m_raw_events(raw_events)
    , m_adjustments(adjustments)
    , m_audit(audit)
    , m_auth(auth)
{}

// Returns the distinct days, in ascending order, on which the employee has a marking once applied
// corrections are counted. Both range dates are included.
std::vector<domain::LocalDate> EmployeeLeaveService::attendance_days(std::int64_t employee_id,
                                                                     const domain::LocalDate& from_date,
                                                                     const domain::LocalDate& to_date) const
{
    const auto start = domain::at_midnight(from_date);
    // The end is the last microsecond of to_date. For 1 to 3 May the range runs from 1 May 00:00
    // to 3 May 23:59:59.999999, so a marking at midnight on 4 May stays out.
    const auto end = domain::add_micros(domain::at_midnight(domain::add_days(to_date, 1)), -1);
    const auto raw = m_raw_events.list_for_employee_between(employee_id, start, end);
    if (raw.empty()) {
        return {};
    }
    // Events and ids are filled in step: the ids fetch and select the corrections, the events are
    // what those corrections are applied to.
    std::vector<domain::EffectiveAttendanceEvent> events;
    std::vector<std::int64_t> ids;
    events.reserve(raw.size());
    ids.reserve(raw.size());
    for (const auto& event : raw) {
        domain::EffectiveAttendanceEvent effective;
        effective.original_event_id = event.id;
        effective.employee_id = event.employee_id;
        effective.event_time = event.event_time;
        effective.event_type = event.event_type;
        effective.observation = event.observation;
        events.push_back(std::move(effective));
        ids.push_back(event.id);
    }
    auto rows = persistence::to_event_adjustment_rows(m_adjustments.list_applied_for_event_ids(ids));
    // The days come from the corrected list, not the raw one, so a correction that moves a marking
    // to another day also moves the point where a leave ends.
    const auto effective = domain::apply_approved_event_adjustments(
        events, domain::decode_approved_event_adjustments(domain::select_event_adjustment_rows(std::move(rows), ids)));

    std::vector<domain::LocalDate> days;
    for (const auto& event : effective) {
        // A correction may move a marking out of the range read.
        if (event.event_time < start || end < event.event_time) {
            continue;
        }
        days.push_back(event.event_time.date);
    }
    // Corrected times may no longer be in order, and std::unique only drops neighbours that are
    // equal. Sorting first therefore serves both the removal of repeats and the binary search in
    // leave_effective_end.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

// Refuses a range that shares a day with the effective part of another period. With a stored leave
// from the 1st to the 10th and attendance on the 6th, the effective end is the 5th: a new range
// from the 6th to the 8th passes, one from the 5th to the 8th is refused. The new range is counted
// in full, whatever attendance it contains.
void EmployeeLeaveService::check_overlap(std::int64_t employee_id,
                                         const domain::LocalDate& starts_on,
                                         const domain::LocalDate& ends_on,
                                         std::optional<std::int64_t> excluded_period_id) const
{
    auto periods = m_leaves.list_for_employee_between(employee_id, starts_on, ends_on);
    // During an update the period's own stored row would clash with its new dates, so it is taken
    // out first.
    std::erase_if(periods, [&](const auto& period) { return excluded_period_id && period.id == *excluded_period_id; });
    if (periods.empty()) {
        return;
    }
    // Attendance is read over the full span of the stored periods, not just the new range. With a
    // stored leave from the 1st to the 10th and a new one from the 8th to the 12th, attendance on
    // the 4th settles the matter, and it lies before the new range.
    domain::LocalDate from = starts_on;
    domain::LocalDate to = ends_on;
    for (const auto& period : periods) {
        from = std::min(from, period.starts_on);
        to = std::max(to, period.ends_on);
    }
    const auto days = attendance_days(employee_id, from, to);
    for (const auto& period : periods) {
        const auto effective_end = leave_effective_end(period.starts_on, period.ends_on, days);
        // Attendance on the first day leaves nothing in effect, so such a period blocks no range.
        if (effective_end < period.starts_on) {
            continue;
        }
        if (std::max(period.starts_on, starts_on) <= std::min(effective_end, ends_on)) {
            throw domain::ValueError("Ya existe una incapacidad o permiso que se cruza con ese rango");
        }
    }
}

namespace {

// Reads attendance for this one period, which suits a single result. The list methods read once
// for all their periods instead.
LeavePeriodRecord with_effective_end(const EmployeeLeaveService& service,
                                     const persistence::EmployeeLeavePeriod& period)
{
    const auto days = service.attendance_days(period.employee_id, period.starts_on, period.ends_on);
    return to_record(period, period.starts_on, leave_effective_end(period.starts_on, period.ends_on, days));
}

} // namespace

LeavePeriodRecord EmployeeLeaveService::register_period(std::int64_t employee_id,
                                                        const LeavePeriodInput& input,
                                                        std::optional<std::int64_t> actor_user_id)
{
    // The permission check comes before any lookup and signals refusal by throwing, as its result
    // is not used.
    m_auth.require_permission(actor_user_id, kManageLeaves);
    const auto employee = m_employees.get_by_id(employee_id);
    if (!employee) {
        throw domain::ValueError(kEmployeeNotFound);
    }
    const NormalizedPeriod normalized = normalize(input);
    check_contract(*employee, normalized);
    // All checks are finished at this point, so a refused request leaves neither a row nor an
    // audit entry.
    check_overlap(employee_id, normalized.starts_on, normalized.ends_on, std::nullopt);

    const auto period = m_leaves.create(
        employee_id, normalized.leave_type, normalized.starts_on, normalized.ends_on, normalized.reason, actor_user_id);
    m_audit.log(actor_user_id, "EMPLOYEE_LEAVE_CREATED", kEntityType, std::to_string(period.id), audit_details(period));
    return with_effective_end(*this, period);
}

LeavePeriodRecord EmployeeLeaveService::update_period(std::int64_t period_id,
                                                      const LeavePeriodInput& input,
                                                      std::optional<std::int64_t> actor_user_id)
{
    m_auth.require_permission(actor_user_id, kManageLeaves);
    const auto stored = m_leaves.get_by_id(period_id);
    if (!stored) {
        throw domain::ValueError(kPeriodNotFound);
    }
    // The employee comes from the stored row, so an update cannot move a period to someone else.
    // The new dates are checked against that employee's contract again.
    const auto employee = m_employees.get_by_id(stored->employee_id);
    if (!employee) {
        throw domain::ValueError(kEmployeeNotFound);
    }
    const NormalizedPeriod normalized = normalize(input);
    check_contract(*employee, normalized);
    check_overlap(stored->employee_id, normalized.starts_on, normalized.ends_on, period_id);

    const auto period = m_leaves.update(
        period_id, normalized.leave_type, normalized.starts_on, normalized.ends_on, normalized.reason, actor_user_id);
    // The row can vanish between the lookup and the write; an empty result is reported just like
    // an unknown id.
    if (!period) {
        throw domain::ValueError(kPeriodNotFound);
    }
    auto record = with_effective_end(*this, *period);
    m_audit.log(
        actor_user_id, "EMPLOYEE_LEAVE_UPDATED", kEntityType, std::to_string(period->id), audit_details(*period));
    return record;
}

void EmployeeLeaveService::delete_period(std::int64_t period_id, std::optional<std::int64_t> actor_user_id)
{
    m_auth.require_permission(actor_user_id, kManageLeaves);
    // The row is read before deletion because the audit entry needs its type and dates afterwards.
    // A failed deletion gets the same error as an unknown id and is not logged.
    const auto stored = m_leaves.get_by_id(period_id);
    if (!stored || !m_leaves.delete_by_id(period_id)) {
        throw domain::ValueError(kPeriodNotFound);
    }
    m_audit.log(
        actor_user_id, "EMPLOYEE_LEAVE_DELETED", kEntityType, std::to_string(period_id), audit_details(*stored));
}

std::vector<LeavePeriodRecord> EmployeeLeaveService::list_periods(std::int64_t employee_id, bool active_only) const
{
    const auto periods = m_leaves.list_for_employee(employee_id, active_only);
    if (periods.empty()) {
        return {};
    }
    // Finds the smallest range covering all the periods, so that one attendance read serves the
    // whole list.
    domain::LocalDate from = periods.front().starts_on;
    domain::LocalDate to = periods.front().ends_on;
    for (const auto& period : periods) {
        from = std::min(from, period.starts_on);
        to = std::max(to, period.ends_on);
    }
    const auto days = attendance_days(employee_id, from, to);
    std::vector<LeavePeriodRecord> records;
    records.reserve(periods.size());
    for (const auto& period : periods) {
        // A period cut off on its first day is still listed here, with an effective end before its
        // start. Only list_effective_periods leaves such periods out.
        records.push_back(
            to_record(period, period.starts_on, leave_effective_end(period.starts_on, period.ends_on, days)));
    }
    return records;
}

// Lists the parts of leave in effect within the given dates, clipped to them. A reversed range
// gives an empty list.
std::vector<LeavePeriodRecord> EmployeeLeaveService::list_effective_periods(std::int64_t employee_id,
                                                                            const domain::LocalDate& from_date,
                                                                            const domain::LocalDate& to_date) const
{
    if (to_date < from_date) {
        return {};
    }
    const auto periods = m_leaves.list_for_employee_between(employee_id, from_date, to_date);
    if (periods.empty()) {
        return {};
    }
    domain::LocalDate from = periods.front().starts_on;
    // The read reaches back to the earliest start, even before from_date, because earlier
    // attendance can already have ended a leave. It stops at to_date at the latest: attendance
    // after that cannot change a result clipped there.
    domain::LocalDate to = std::min(periods.front().ends_on, to_date);
    for (const auto& period : periods) {
        from = std::min(from, period.starts_on);
        to = std::max(to, std::min(period.ends_on, to_date));
    }
    const auto days = attendance_days(employee_id, from, to);
    std::vector<LeavePeriodRecord> records;
    for (const auto& period : periods) {
        // For a leave from the 1st to the 20th and a query from the 10th to the 15th, attendance
        // on the 13th gives the 10th to the 12th, and no attendance gives the 10th to the 15th.
        // Attendance on the 4th gives an end on the 3rd, before the clipped start, so the period
        // is dropped below.
        const auto effective_end = leave_effective_end(period.starts_on, std::min(period.ends_on, to_date), days);
        const auto effective_start = std::max(period.starts_on, from_date);
        if (effective_end < effective_start) {
            continue;
        }
        // Only the effective dates are clipped; the record's starts_on and ends_on still show the
        // stored period.
        records.push_back(to_record(period, effective_start, effective_end));
    }
    return records;
}

} // namespace velmora::application
