/*
 * Registers attendance markings, lists and exports them, and files corrections and voids as
 * requests instead of changing stored rows. Every sequence question is answered by replaying an
 * employee's stored markings through one small state of open shift and open break: the check of a
 * new marking, the suggested next type and the mobile state all use it. A marking that passes goes
 * to the writer with the work dates it touches, while corrections and voids go to the adjustment
 * workflow for approval or rejection. Listings start from stored rows, and the paged one adds
 * flags for applied adjustments.
 */
#include "velmora/application/services/event_service.h"

#include <algorithm>
#include <map>
#include <set>

#include "velmora/application/services/audit_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/event_annotations.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::application {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;

namespace {

constexpr std::string_view kLogger = "velmora.events";
// Used both when a text names no known type and as the fallback of transition_message.
constexpr const char* kInvalidEventType = "Tipo de evento inválido";
// update_event and delete_event take no reason from their caller, so these two texts fill the
// reason that the request methods need.
constexpr const char* kCorrectionReason = "Corrección solicitada desde la interfaz de marcaciones";
constexpr const char* kVoidReason = "Anulación solicitada desde la interfaz de marcaciones";

/// Open shift and open break of an employee's marking sequence.
struct SequenceState
{
    bool shift_open = false;
    bool break_open = false;

    // Tells whether a marking may follow the current state, without changing it. CHECK_OUT needs
    // only an open shift, so it is accepted during a break as well, and apply then closes both.
    bool accepts(EventType type) const
    {
        switch (type) {
        case EventType::CHECK_IN:
            return !shift_open;
        case EventType::CHECK_OUT:
            return shift_open;
        case EventType::BREAK_START:
            return shift_open && !break_open;
        case EventType::BREAK_END:
            return break_open;
        }
        // Reached only by a value outside the four enumerators; such a marking is refused.
        return false;
    }

    /// The move of an accepted marking.
    void apply(EventType type)
    {
        switch (type) {
        case EventType::CHECK_IN:
            shift_open = true;
            // Matters for replayed data, where a second CHECK_IN can arrive during a break: the
            // new shift starts without the old break.
            break_open = false;
            break;
        case EventType::CHECK_OUT:
            shift_open = false;
            break_open = false;
            break;
        case EventType::BREAK_START:
            break_open = true;
            break;
        case EventType::BREAK_END:
            break_open = false;
            break;
        }
    }

    /// The move of a stored marking, acceptable in its own time or not.
    void replay(EventType type)
    {
        // Without this return, apply would open a break outside any shift, and suggest_event_type
        // would answer BREAK_END for an employee who never checked in.
        if (type == EventType::BREAK_START && !shift_open) {
            return;
        }
        apply(type);
    }
};

// Meant for a type that the given state has just refused. Only BREAK_START can fail for two
// reasons, so it alone looks at the state: a break already open, or no shift open.
std::string transition_message(EventType type, const SequenceState& state)
{
    switch (type) {
    case EventType::CHECK_IN:
        return "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT.";
    case EventType::CHECK_OUT:
        return "No puedes registrar CHECK_OUT sin un CHECK_IN abierto.";
    case EventType::BREAK_START:
        return state.break_open ? "No puedes registrar otro BREAK_START sin cerrar el descanso anterior con BREAK_END."
                                : "No puedes registrar BREAK_START sin un CHECK_IN abierto.";
    case EventType::BREAK_END:
        return "No puedes registrar BREAK_END sin un BREAK_START abierto.";
    }
    return kInvalidEventType;
}

std::string seconds_text(const LocalDateTime& moment)
{
    // Eight characters are the length of HH:MM:SS, so a fraction of a second after them is cut
    // from messages and exports.
    return domain::format_date(moment.date) + " " + domain::format_time(domain::time_of(moment)).substr(0, 8);
}

std::string type_text(EventType type)
{
    return std::string(domain::to_text(type));
}

// The last microsecond of the date, which pairs with midnight of the same date to bound a one-day
// query.
LocalDateTime end_of_day(const LocalDate& date)
{
    return LocalDateTime{date, 23, 59, 59, 999'999};
}

} // namespace

// The name resolver may be empty; resolve_user_name tests it before each call, so no caller has
// to.
EventService::EventService(persistence::RawEventRepository& events,
                           persistence::EmployeeRepository& employees,
                           AuditService& audit,
                           UserNameResolver user_name_resolver,
                           persistence::AdjustmentWorkflowStore& workflow,
                           persistence::AttendanceEventWriter& writer,
                           persistence::AdjustmentRepository& adjustments)
    : m_events(events)
    , m_employees(employees)
    , m_audit(audit)
    , m_user_name_resolver(std::move(user_name_resolver))
    , m_workflow(workflow)
    , m_writer(writer)
    , m_adjustments(adjustments)
{}

// Lets callers pass either the enumerator, returned as it is, or a text, which
// domain::normalize_event_kind has to recognise. An unknown text throws ValueError, so code after
// this call works with a valid type.
EventType EventService::normalize_event_type(const EventTypeArg& event_type)
{
    if (const auto* member = std::get_if<EventType>(&event_type)) {
        return *member;
    }
    const auto normalized = domain::normalize_event_kind(std::get<std::string>(event_type));
    if (!normalized) {
        throw domain::ValueError(kInvalidEventType);
    }
    return *normalized;
}

// Checks a new marking against both sides of its place in time. Stored markings up to event_time
// build the state, the new one must fit it, and each later one must still fit after it. With
// CHECK_IN at 08:00 and CHECK_OUT at 17:00 stored, a BREAK_START at 12:00 passes, but a CHECK_OUT
// at 12:00 is refused because the one at 17:00 would find no open shift. Throws ValueError on the
// first conflict and stores nothing.
void EventService::validate_event_sequence(std::int64_t employee_id,
                                           const LocalDateTime& event_time,
                                           EventType event_type,
                                           std::optional<std::int64_t> ignore_event_id) const
{
    SequenceState state;
    // Both loops take the markings in the order of this list, so the check depends on it being
    // chronological. The list must also outlive the pointers kept in `following`.
    const auto stored = m_events.list_for_employee(employee_id);
    std::vector<const persistence::RawEvent*> following;
    for (const auto& event : stored) {
        // The ignored marking is the one being corrected; its old time and type must not count for
        // or against its replacement.
        if (ignore_event_id && event.id == *ignore_event_id) {
            continue;
        }
        // A stored marking at exactly the new time counts as the earlier one.
        if (event.event_time <= event_time) {
            // The past is replayed rather than checked, so an anomaly stored earlier does not by
            // itself block a new marking.
            state.replay(event.event_type);
        } else {
            following.push_back(&event);
        }
    }
    // Tested before apply, because the message needs the state that refused the marking.
    if (!state.accepts(event_type)) {
        throw domain::ValueError(transition_message(event_type, state));
    }
    state.apply(event_type);
    for (const auto* event : following) {
        // Later markings go through accepts, not replay, so the first one that does not fit stops
        // the registration.
        if (!state.accepts(event->event_type)) {
            const std::string time = seconds_text(event->event_time);
            // The same type on both sides means a doubled marking: a new CHECK_IN at 07:00 before
            // a stored one at 08:00 is reported as a duplicate with the time of the stored one.
            // Any other clash gets the general message.
            if (event->event_type == event_type) {
                throw domain::ValueError("Esta marcación dejaría un " + type_text(event_type) +
                                         " duplicado antes de cerrar la secuencia (conflicto con " + time + ").");
            }
            throw domain::ValueError("Esta marcación dejaría una secuencia inválida antes del evento " +
                                     type_text(event->event_type) + " de " + time + ".");
        }
        state.apply(event->event_type);
    }
}

// Lists, in ascending order and without gaps, the dates whose results the marking may change,
// ending with its own date. The day before is included in every case, so a shift that began the
// previous evening is covered.
std::vector<LocalDate>
EventService::affected_work_dates(std::int64_t employee_id, const LocalDateTime& event_time, EventType type) const
{
    LocalDate first = domain::add_days(event_time.date, -1);
    // A marking other than CHECK_IN may belong to a shift opened several days ago. For a CHECK_OUT
    // on the 10th whose open CHECK_IN is from the 8th, the start moves from the 9th to the 8th and
    // the result is 8, 9, 10. A CHECK_IN on the 10th gives 9 and 10.
    if (type != EventType::CHECK_IN) {
        const auto last = m_events.get_last_check_timestamps(employee_id, event_time);
        // The shift counts as open when there is no CHECK_OUT or the CHECK_IN is strictly later;
        // equal times count as closed.
        if (last.last_check_in && (!last.last_check_out || *last.last_check_in > *last.last_check_out)) {
            // Taking the minimum means the range can only grow: a CHECK_IN from the same day does
            // not drop the previous day.
            first = std::min(first, last.last_check_in->date);
        }
    }
    std::vector<LocalDate> dates;
    for (LocalDate day = first; day <= event_time.date; day = domain::add_days(day, 1)) {
        dates.push_back(day);
    }
    return dates;
}

// Runs all checks before the single write: clean text, known type, existing and active employee,
// then the sequence. Any failure is logged with its input and thrown again unchanged, so the
// caller still sees the original ValueError and its message.
RegisteredMarking EventService::register_manual_event(std::int64_t employee_id,
                                                      const LocalDateTime& event_time,
                                                      const EventTypeArg& event_type,
                                                      const std::optional<std::string>& observation,
                                                      std::optional<std::int64_t> actor_user_id,
                                                      bool emergency_checkout)
{
    try {
        domain::require_clean_text(observation);
        const EventType type = normalize_event_type(event_type);
        const auto employee = m_employees.get_by_id(employee_id);
        if (!employee) {
            throw domain::ValueError("Empleado no encontrado");
        }
        if (!employee->is_active) {
            throw domain::ValueError("Empleado inactivo");
        }
        validate_event_sequence(employee_id, event_time, type);
        persistence::AppendRawEventRequest request;
        request.employee_id = employee_id;
        request.event_time = event_time;
        request.event_type = type;
        request.method = domain::EventMethod::MANUAL;
        // The emergency flag has no field of its own in the request; it travels inside the
        // observation text and is read back below by parse_event_observation.
        request.observation = domain::build_event_observation(observation, type, emergency_checkout);
        request.registered_by = actor_user_id;
        request.audit_action = "RAW_EVENT_CREATED";
        // Worked out before the append, from the markings as they stand without the new one.
        request.affected_work_dates = affected_work_dates(employee_id, event_time, type);
        const auto appended = m_writer.append(request);
        const auto& stored = appended.event;
        // The answer is built from the stored row rather than the arguments, so the caller gets
        // the observation and flag as they were saved.
        const auto parsed = domain::parse_event_observation(stored.observation);
        return RegisteredMarking{stored.id,
                                 stored.employee_id,
                                 stored.event_time,
                                 type_text(stored.event_type),
                                 std::string(domain::to_text(stored.method)),
                                 parsed.observation,
                                 stored.registered_by,
                                 stored.created_at,
                                 stored.source_device_id,
                                 stored.external_ref,
                                 appended.created,
                                 parsed.emergency_checkout};
    } catch (const std::exception& error) {
        // The type is logged as the caller gave it, because the failure may be that the text could
        // not be normalized.
        diagnostics::log_error(
            kLogger,
            "Manual marking refused employee=" + std::to_string(employee_id) +
                " time=" + domain::format_storage(event_time) + " type=" +
                (std::holds_alternative<EventType>(event_type) ? type_text(std::get<EventType>(event_type))
                                                               : std::get<std::string>(event_type)) +
                " actor=" + (actor_user_id ? std::to_string(*actor_user_id) : "none") + ": " + error.what());
        throw;
    }
}

// Registers a marking delivered by a device and tolerates repeated delivery. The order matters:
// the lookup by device and reference comes before the employee and sequence checks, so a repeat is
// answered with the stored marking even if the employee has since become inactive. Checked after
// the sequence, a repeated CHECK_IN would be refused as a conflict with itself.
DeviceMarking EventService::register_external_event(std::int64_t employee_id,
                                                    const LocalDateTime& event_time,
                                                    const EventTypeArg& event_type,
                                                    const EventMethodArg& method,
                                                    const std::string& source_device_id,
                                                    const std::string& external_ref,
                                                    const std::optional<std::string>& observation,
                                                    std::optional<std::int64_t> actor_user_id,
                                                    bool allow_sequence_anomaly)
{
    domain::require_clean_text(source_device_id);
    domain::require_clean_text(external_ref);
    domain::require_clean_text(observation);
    const EventType type = normalize_event_type(event_type);
    // Only a starting value: each path below either replaces it or throws.
    domain::EventMethod event_method = domain::EventMethod::MANUAL;
    if (const auto* member = std::get_if<domain::EventMethod>(&method)) {
        event_method = *member;
    } else {
        const auto parsed = domain::try_event_method_from_text(std::get<std::string>(method));
        if (!parsed) {
            throw domain::ValueError("Metodo externo de marcacion invalido");
        }
        event_method = *parsed;
    }
    // Manual markings have their own path, with the emergency flag and without device identity, so
    // this method refuses them whether given as enumerator or text.
    if (event_method == domain::EventMethod::MANUAL) {
        throw domain::ValueError("Use register_manual_event para marcaciones manuales");
    }
    // `replay` in the answer tells the device that its marking was already stored and nothing new
    // was written.
    const auto to_device_marking = [](const persistence::RawEvent& event, bool replay) {
        return DeviceMarking{event.id,
                             event.employee_id,
                             event.event_time,
                             type_text(event.event_type),
                             std::string(domain::to_text(event.method)),
                             event.source_device_id,
                             event.external_ref,
                             replay};
    };
    const std::string device = domain::trim(source_device_id);
    const std::string reference = domain::trim(external_ref);
    // Both parts are needed to recognise a repeat. If either is blank after trimming, the lookup
    // is skipped and the marking goes through the normal checks.
    if (!device.empty() && !reference.empty()) {
        if (const auto existing = m_events.get_by_external_ref(device, reference)) {
            return to_device_marking(*existing, true);
        }
    }
    const auto employee = m_employees.get_by_id(employee_id);
    if (!employee || !employee->is_active) {
        throw domain::ValueError("Empleado inexistente o inactivo");
    }
    std::optional<std::string> warning;
    // With anomalies allowed, a sequence conflict becomes a warning and the marking is still
    // stored. Only ValueError is caught, so a failure of another kind while reading the markings
    // still stops the registration.
    try {
        validate_event_sequence(employee_id, event_time, type);
    } catch (const domain::ValueError& error) {
        if (!allow_sequence_anomaly) {
            throw;
        }
        warning = error.what();
    }
    // The warning is appended to the given observation instead of replacing it. "Puerta 2" becomes
    // "Puerta 2 · ANOMALIA: " followed by the conflict message; with a blank observation the text
    // starts at "ANOMALIA: ".
    std::optional<std::string> text = observation;
    if (warning) {
        const std::string given = observation ? domain::trim(*observation) : std::string();
        const std::string anomaly = "ANOMALIA: " + *warning;
        text = given.empty() ? anomaly : given + " · " + anomaly;
    }
    persistence::AppendRawEventRequest request;
    request.employee_id = employee_id;
    request.event_time = event_time;
    request.event_type = type;
    request.method = event_method;
    request.observation = domain::build_event_observation(text, type, false);
    request.registered_by = actor_user_id;
    request.source_device_id = source_device_id;
    request.external_ref = external_ref;
    request.audit_action = "EXTERNAL_RAW_EVENT_CREATED";
    request.audit_metadata = domain::Json::object();
    request.audit_metadata["source_device_id"] = source_device_id;
    request.audit_metadata["external_ref"] = external_ref;
    // The key is written in every case, with null for a marking that fits the sequence, so audit
    // entries keep the same shape.
    request.audit_metadata["sequence_warning"] = warning ? domain::Json(*warning) : domain::Json(nullptr);
    request.affected_work_dates = affected_work_dates(employee_id, event_time, type);
    const auto appended = m_writer.append(request);
    // The writer can also report that it created nothing; the answer is then marked as a replay,
    // just as after the lookup above.
    return to_device_marking(appended.event, !appended.created);
}

// Proposes the next type at a given moment from the markings up to it. After CHECK_IN at 08:00,
// BREAK_START at 12:00 and BREAK_END at 13:00, the answer is BREAK_END for 12:30 and CHECK_OUT for
// 14:00. With no markings it is CHECK_IN.
std::string EventService::suggest_event_type(std::int64_t employee_id,
                                             const LocalDateTime& event_time,
                                             std::optional<std::int64_t> ignore_event_id) const
{
    SequenceState state;
    std::optional<EventType> last;
    for (const auto& event : m_events.list_for_employee(employee_id)) {
        // Skips the marking being edited and those after the moment; one at exactly event_time
        // counts, as in validate_event_sequence.
        if ((ignore_event_id && event.id == *ignore_event_id) || event.event_time > event_time) {
            continue;
        }
        state.replay(event.event_type);
        last = event.event_type;
    }
    if (state.break_open) {
        return "BREAK_END";
    }
    if (state.shift_open) {
        // The state alone cannot tell whether a break has already been taken, so the last type
        // decides: right after a finished break the shift is expected to end, otherwise a break is
        // expected to begin.
        return last == EventType::BREAK_END ? "CHECK_OUT" : "BREAK_START";
    }
    return "CHECK_IN";
}

// Checks a correction and files it as a request; the stored marking is not changed here. The new
// time and type are validated now, so a correction that breaks the sequence is refused before it
// reaches the workflow.
persistence::AdjustmentRequestView EventService::request_event_correction(std::int64_t event_id,
                                                                          std::int64_t employee_id,
                                                                          const LocalDateTime& event_time,
                                                                          const EventTypeArg& event_type,
                                                                          const std::optional<std::string>& observation,
                                                                          std::optional<std::int64_t> actor_user_id,
                                                                          const std::string& reason,
                                                                          bool emergency_checkout)
{
    domain::require_clean_text(observation);
    domain::require_clean_text(reason);
    const auto event = m_events.get_by_id(event_id);
    if (!event) {
        throw domain::ValueError("Marcación no encontrada");
    }
    // The employee id is only compared, never passed on: the sequence check below replays this
    // employee's markings, so the marking has to be theirs.
    if (event->employee_id != employee_id) {
        throw domain::ValueError("Una corrección no puede trasladar la marcación a otro empleado");
    }
    const EventType type = normalize_event_type(event_type);
    // The marking leaves itself out of the check. Otherwise moving a CHECK_IN from 08:00 to 08:10
    // would fail, because the old one at 08:00 would still hold the shift open.
    validate_event_sequence(employee_id, event_time, type, event_id);
    persistence::EventChangeRequest change;
    change.event_id = event_id;
    change.request_kind = "CORRECTION";
    change.reason = reason;
    change.requested_by = actor_user_id;
    change.event_time = event_time;
    change.event_type = type;
    change.observation = domain::build_event_observation(observation, type, emergency_checkout);
    change.emergency_checkout = emergency_checkout;
    return m_workflow.request_event_change(change);
}

// A void carries no new time, type or observation, so those fields of the change keep their
// defaults and the request kind tells the two uses of EventChangeRequest apart.
persistence::AdjustmentRequestView EventService::request_event_void(std::int64_t event_id,
                                                                    std::optional<std::int64_t> actor_user_id,
                                                                    const std::string& reason)
{
    domain::require_clean_text(reason);
    persistence::EventChangeRequest change;
    change.event_id = event_id;
    change.request_kind = "VOID";
    change.reason = reason;
    change.requested_by = actor_user_id;
    return m_workflow.request_event_change(change);
}

// Despite its name, this files a correction request with the fixed reason; the returned view
// describes the request, not a changed marking.
persistence::AdjustmentRequestView EventService::update_event(std::int64_t event_id,
                                                              std::int64_t employee_id,
                                                              const LocalDateTime& event_time,
                                                              const EventTypeArg& event_type,
                                                              const std::optional<std::string>& observation,
                                                              std::optional<std::int64_t> actor_user_id,
                                                              bool emergency_checkout)
{
    return request_event_correction(event_id,
                                    employee_id,
                                    event_time,
                                    event_type,
                                    observation,
                                    actor_user_id,
                                    kCorrectionReason,
                                    emergency_checkout);
}

// Files a void request with the fixed reason; the marking itself is not deleted here.
persistence::AdjustmentRequestView EventService::delete_event(std::int64_t event_id,
                                                              std::optional<std::int64_t> actor_user_id)
{
    return request_event_void(event_id, actor_user_id, kVoidReason);
}

std::vector<persistence::AdjustmentRequestView> EventService::list_pending_adjustment_requests() const
{
    return m_workflow.list_pending();
}

persistence::AdjustmentApproval EventService::approve_adjustment_request(std::int64_t request_id,
                                                                         std::optional<std::int64_t> actor_user_id)
{
    return m_workflow.approve(request_id, actor_user_id, std::nullopt);
}

persistence::AdjustmentRejection EventService::reject_adjustment_request(std::int64_t request_id,
                                                                         std::optional<std::int64_t> actor_user_id,
                                                                         const std::string& review_note)
{
    // Checked before the workflow is called, so a refused note leaves the request as it was.
    domain::require_clean_text(review_note);
    return m_workflow.reject(request_id, actor_user_id, review_note);
}

// The name is an extra for display: with no resolver, or when the resolver throws a standard
// exception, the result is empty and the listing goes on with the user id alone.
std::optional<std::string> EventService::resolve_user_name(std::optional<std::int64_t> user_id) const
{
    if (!m_user_name_resolver) {
        return std::nullopt;
    }
    try {
        return m_user_name_resolver(user_id);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Shared by the three listings. It sets the registering user's name only if that user came loaded
// with the event; callers try resolve_user_name for the rest. The voided and corrected flags are
// left at their defaults.
MarkingListRow list_row(const persistence::RawEvent& event, bool with_employee)
{
    MarkingListRow row;
    row.id = event.id;
    row.employee_id = event.employee_id;
    // Without the employee loaded, code and name stay empty, and export_events then falls back to
    // the numeric id.
    if (with_employee && event.employee) {
        row.employee_code = event.employee->employee_id;
        row.employee_name = event.employee->full_name;
    }
    row.event_time = event.event_time;
    row.event_type = type_text(event.event_type);
    row.method = std::string(domain::to_text(event.method));
    const auto parsed = domain::parse_event_observation(event.observation);
    row.observation = parsed.observation.value_or("");
    row.emergency_checkout = parsed.emergency_checkout;
    row.registered_by = event.registered_by;
    if (event.registered_user) {
        row.registered_by_name = event.registered_user->full_name;
    }
    row.created_at = event.created_at;
    return row;
}

} // namespace

std::vector<MarkingListRow> EventService::list_recent_events(int limit) const
{
    try {
        std::vector<MarkingListRow> rows;
        for (const auto& event : m_events.list_recent(limit)) {
            rows.push_back(list_row(event, true));
            // The resolver is asked only when the row has a user id but no name, which spares a
            // call for each row that is already complete.
            if (!rows.back().registered_by_name && event.registered_by) {
                rows.back().registered_by_name = resolve_user_name(event.registered_by);
            }
        }
        return rows;
    } catch (const std::exception& error) {
        diagnostics::log_error(kLogger,
                               "Listing recent markings failed limit=" + std::to_string(limit) + ": " + error.what());
        throw;
    }
}

// Returns one page of stored markings and marks those with an applied adjustment. Time, type and
// observation remain the stored ones; only the flags and the reason tell that a marking was voided
// or corrected.
Page<MarkingListRow> EventService::list_events_page(int page, int page_size, std::string_view search) const
{
    // The query and the result both use the normalized values, so the page reported is the page
    // that was read.
    const auto request = normalize_page(page, page_size);
    const auto found = m_events.list_page(request.page, request.page_size, search);
    // Collecting the ids first lets one query fetch the adjustments of the whole page instead of
    // one query per row.
    std::vector<std::int64_t> ids;
    ids.reserve(found.rows.size());
    for (const auto& event : found.rows) {
        ids.push_back(event.id);
    }
    // Applied adjustments come in overlay order, so the last one seen per marking decides.
    std::map<std::int64_t, const persistence::Adjustment*> deciding;
    // The map points into this list, so it has to stay alive and unchanged until the rows are
    // built.
    const auto applied = m_adjustments.list_applied_for_event_ids(ids);
    for (const auto& adjustment : applied) {
        if (adjustment.target_raw_event_id) {
            // Assignment overwrites an earlier entry: a correction followed by a void ends as
            // voided and not corrected, with the reason of the void.
            deciding[*adjustment.target_raw_event_id] = &adjustment;
        }
    }
    Page<MarkingListRow> result;
    result.page = request.page;
    result.page_size = request.page_size;
    result.total_items = found.total;
    for (const auto& event : found.rows) {
        auto row = list_row(event, true);
        if (!row.registered_by_name && event.registered_by) {
            row.registered_by_name = resolve_user_name(event.registered_by);
        }
        if (const auto it = deciding.find(event.id); it != deciding.end()) {
            row.is_voided = it->second->adjustment_type == domain::AdjustmentType::EVENT_VOID;
            row.is_corrected = it->second->adjustment_type == domain::AdjustmentType::EVENT_CORRECTION;
            row.adjustment_reason = domain::trim(it->second->reason);
        }
        result.items.push_back(std::move(row));
    }
    return result;
}

// A missing marking is an empty result, not an error; only a failing read is logged and thrown
// again. The registering user is given by id alone, without a name lookup.
std::optional<MarkingDetail> EventService::get_event(std::int64_t event_id) const
{
    try {
        const auto event = m_events.get_by_id(event_id);
        if (!event) {
            return std::nullopt;
        }
        const auto parsed = domain::parse_event_observation(event->observation);
        return MarkingDetail{event->id,
                             event->employee_id,
                             event->event_time,
                             type_text(event->event_type),
                             std::string(domain::to_text(event->method)),
                             parsed.observation.value_or(""),
                             parsed.emergency_checkout,
                             event->registered_by,
                             event->created_at};
    } catch (const std::exception& error) {
        diagnostics::log_error(kLogger, "Reading marking failed id=" + std::to_string(event_id) + ": " + error.what());
        throw;
    }
}

// The bounds follow the calendar date, not the shift: for a night shift, the CHECK_OUT at 06:00
// falls under the next date. Employee code and name are left out, as the caller already chose the
// employee.
std::vector<MarkingListRow> EventService::list_employee_events_for_day(std::int64_t employee_id,
                                                                       const LocalDate& work_date) const
{
    std::vector<MarkingListRow> rows;
    for (const auto& event :
         m_events.list_for_employee_between(employee_id, domain::at_midnight(work_date), end_of_day(work_date))) {
        rows.push_back(list_row(event, false));
        if (!rows.back().registered_by_name && event.registered_by) {
            rows.back().registered_by_name = resolve_user_name(event.registered_by);
        }
    }
    return rows;
}

// Both export formats take their columns from this list. The same names key the cells in
// export_events, so a renamed column has to change in both places. The list is built on first use
// and the reference stays valid until the program ends.
const std::vector<std::string>& marking_export_columns()
{
    static const std::vector<std::string> columns = {"ID",
                                                     "Empleado",
                                                     "Codigo",
                                                     "Fecha/hora",
                                                     "Tipo",
                                                     "Metodo",
                                                     "Observacion",
                                                     "Salida por emergencia",
                                                     "Registrado por",
                                                     "Creado en"};
    return columns;
}

// Writes the given rows as they are, without reading the markings again, and returns the path
// reported by the exporter. An unknown format throws before any file is written.
std::filesystem::path EventService::export_events(const std::vector<MarkingListRow>& rows,
                                                  const std::filesystem::path& output_path,
                                                  std::string_view fmt,
                                                  std::optional<std::int64_t> actor_user_id)
{
    // The format is compared in lower case, so "CSV" works too; "xlsx" and "excel" lead to the
    // same export.
    const std::string format = domain::to_lower_ascii(fmt);
    const bool csv = format == "csv";
    if (!csv && format != "xlsx" && format != "excel") {
        throw domain::ValueError("Formato de exportacion no soportado");
    }
    using reporting::CellValue;
    std::vector<reporting::SpreadsheetRow> table;
    table.reserve(rows.size());
    for (const auto& row : rows) {
        // Falls back to the numeric employee id, so the column is filled even when the row came
        // without an employee.
        CellValue code = row.employee_code ? CellValue{*row.employee_code} : CellValue{row.employee_id};
        // Prefers the name, then the user id, and leaves an empty text when nobody is recorded.
        CellValue registered = row.registered_by_name ? CellValue{*row.registered_by_name}
                               : row.registered_by    ? CellValue{*row.registered_by}
                                                      : CellValue{std::string()};
        table.push_back({{"ID", CellValue{row.id}},
                         {"Empleado", CellValue{row.employee_name.value_or("")}},
                         {"Codigo", code},
                         {"Fecha/hora", CellValue{seconds_text(row.event_time)}},
                         {"Tipo", CellValue{row.event_type}},
                         {"Metodo", CellValue{row.method}},
                         {"Observacion", CellValue{row.observation}},
                         {"Salida por emergencia", CellValue{std::string(row.emergency_checkout ? "Si" : "No")}},
                         {"Registrado por", registered},
                         {"Creado en", CellValue{seconds_text(row.created_at)}}});
    }
    const auto written =
        csv ? reporting::export_rows_to_csv(table, output_path, marking_export_columns())
            : reporting::export_rows_to_excel(table, output_path, "Marcaciones", marking_export_columns());
    // The audit entry follows the export, so a failed export leaves none. It records the path the
    // exporter returned, not the one requested.
    domain::Json details = domain::Json::object();
    details["format"] = format;
    details["rows"] = static_cast<std::int64_t>(table.size());
    details["output_path"] = written.string();
    m_audit.log(actor_user_id, "RAW_EVENTS_EXPORTED", "raw_events", std::nullopt, details);
    return written;
}

// Summarises an employee's whole stored history for the mobile client: what is open, the last
// marking and the types to offer next. No time limit applies, so a marking with a future time
// counts too.
MobileAttendanceState EventService::mobile_attendance_state(std::int64_t employee_id,
                                                            const std::vector<std::string>& enabled_event_types) const
{
    MobileAttendanceState result;
    SequenceState state;
    // Points into `stored`, which therefore has to live until the last marking has been copied
    // into the result.
    const persistence::RawEvent* last = nullptr;
    const auto stored = m_events.list_for_employee(employee_id);
    for (const auto& event : stored) {
        state.replay(event.event_type);
        last = &event;
    }
    result.shift_open = state.shift_open;
    result.break_open = state.break_open;
    if (last != nullptr) {
        result.last_raw_event_type = type_text(last->event_type);
        result.last_occurred_at = domain::format_iso(last->event_time);
        const std::string reference = last->external_ref ? domain::trim(*last->external_ref) : std::string();
        // A blank reference is treated as absent, so the field is set only when it holds text.
        if (!reference.empty()) {
            result.last_external_ref = reference;
        }
    }
    std::set<std::string> enabled;
    for (const auto& word : enabled_event_types) {
        // The candidates below are upper case, so the enabled words are matched without regard to
        // case.
        enabled.insert(domain::to_upper_ascii(word));
    }
    std::vector<std::string> candidates;
    // The order of the candidates is the order of the answer. While a break is open only its two
    // endings are listed, so CLOCK_OUT appears once the break is closed.
    if (state.break_open) {
        candidates = {"LUNCH_END", "BREAK_END"};
    } else if (state.shift_open) {
        candidates = {"LUNCH_START", "BREAK_START", "CLOCK_OUT"};
    } else {
        candidates = {"CLOCK_IN", "REMOTE_START"};
    }
    // CUSTOM depends on the settings alone and is offered last, whatever is open.
    if (enabled.contains("CUSTOM")) {
        candidates.push_back("CUSTOM");
    }
    for (const auto& candidate : candidates) {
        // Closing types are offered even when not enabled, so an open shift or break can still be
        // ended after the settings change. With a shift open and only "break_start" enabled, the
        // answer is BREAK_START and CLOCK_OUT; LUNCH_START is dropped. With nothing open and
        // nothing enabled, the list is empty.
        const bool closing = candidate == "BREAK_END" || candidate == "CLOCK_OUT" || candidate == "LUNCH_END";
        if (closing || enabled.contains(candidate)) {
            result.next_event_types.push_back(candidate);
        }
    }
    return result;
}

} // namespace velmora::application
