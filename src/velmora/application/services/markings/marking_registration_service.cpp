/*
 * Checks and stores attendance markings that arrive by hand or from a device. Both paths build an
 * append request whose `check_sequence` callback is given the employee's stored markings, tests
 * the new one against them and fills in the work dates to reprocess; the writer then stores the
 * marking and tells whether it was new. The device path first looks for a marking already stored
 * under the same device and reference, and may keep one that breaks the sequence with a note in
 * its observation. The other methods only read: they test a sequence, suggest the next kind or
 * compute affected dates.
 */
#include "velmora/application/services/markings/marking_registration_service.h"

#include <algorithm>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/event_annotations.h"
#include "velmora/domain/json.h"
#include "velmora/domain/marking_sequence.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;

namespace {

constexpr std::string_view kLogger = "velmora.events";
constexpr const char* kInvalidEventType = "Tipo de evento inválido";

std::string type_text(EventType type)
{
    return std::string(domain::to_text(type));
}

// Reduces stored events to the id, time and kind the sequence rules work on, in the order given.
// The id is kept so that a rule can leave one marking out.
std::vector<domain::SequencedMarking> sequenced(const std::vector<persistence::RawEvent>& stored)
{
    std::vector<domain::SequencedMarking> markings;
    markings.reserve(stored.size());
    for (const auto& event : stored) {
        markings.push_back({event.id, event.event_time, event.event_type});
    }
    return markings;
}

// Uses the last check-in and check-out that came with the stored sequence, so no further query is
// needed. It applies the same domain rule as `affected_work_dates`, which keeps the two in
// agreement.
std::vector<LocalDate> reprocess_dates(const persistence::StoredMarkingSequence& stored,
                                       const persistence::AppendRawEventRequest& marking)
{
    return domain::ledger_reprocess_dates(
        marking.event_time, marking.event_type, stored.last_checks.last_check_in, stored.last_checks.last_check_out);
}

} // namespace

MarkingRegistrationService::MarkingRegistrationService(persistence::RawEventRepository& events,
                                                       persistence::EmployeeRepository& employees,
                                                       persistence::AttendanceEventWriter& writer)
    : m_events(events)
    , m_employees(employees)
    , m_writer(writer)
{}

// A member passes through as it is; text must be recognised by the domain's normalization or the
// call is refused.
EventType MarkingRegistrationService::normalize_event_type(const EventTypeArg& event_type)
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

// `ignore_event_id` goes both to the query and to the rule. Without it, moving marking 12 from
// 08:00 to 08:05 would be judged against its own old entry at 08:00.
void MarkingRegistrationService::validate_event_sequence(std::int64_t employee_id,
                                                         const LocalDateTime& event_time,
                                                         EventType event_type,
                                                         std::optional<std::int64_t> ignore_event_id) const
{
    domain::check_marking_sequence(sequenced(m_events.list_for_sequence(employee_id, event_time, ignore_event_id)),
                                   event_time,
                                   event_type,
                                   ignore_event_id);
}

std::vector<LocalDate> MarkingRegistrationService::affected_work_dates(std::int64_t employee_id,
                                                                       const LocalDateTime& event_time,
                                                                       EventType type) const
{
    // A check-in is computed with empty timestamps and costs no query. Other kinds need the
    // earlier checks, because a closing marking can reach back to the day of the check-in it
    // closes: one at 06:00 on the 5th may belong to a shift opened on the 4th.
    const auto last = type == EventType::CHECK_IN ? persistence::LastCheckTimestamps{}
                                                  : m_events.get_last_check_timestamps(employee_id, event_time);
    return domain::ledger_reprocess_dates(event_time, type, last.last_check_in, last.last_check_out);
}

// The whole body sits in one try block, so a refusal from the text check, the kind, the sequence
// or the writer is logged once with its inputs and then rethrown with its original type.
RegisteredMarking MarkingRegistrationService::register_manual_event(std::int64_t employee_id,
                                                                    const LocalDateTime& event_time,
                                                                    const EventTypeArg& event_type,
                                                                    const std::optional<std::string>& observation,
                                                                    std::optional<std::int64_t> actor_user_id,
                                                                    bool emergency_checkout)
{
    try {
        domain::require_clean_text(observation);
        const EventType type = normalize_event_type(event_type);
        persistence::AppendRawEventRequest request;
        // The writer reads the employee in its unit of work, before the sequence check.
        request.refuse_inactive_employee = true;
        request.employee_id = employee_id;
        request.event_time = event_time;
        request.event_type = type;
        request.method = domain::EventMethod::MANUAL;
        // Folds the emergency flag into the stored text, since the request has no field for it
        // here; `parse_event_observation` separates the two again for the result.
        request.observation = domain::build_event_observation(observation, type, emergency_checkout);
        request.registered_by = actor_user_id;
        request.audit_action = "RAW_EVENT_CREATED";
        // The sequence and the dates depend on stored markings that are known only once the writer
        // has read them, so both are worked out in this callback. An exception from the check
        // refuses the marking. It reads time and kind from the request it is handed and captures
        // nothing.
        request.check_sequence = [](const persistence::StoredMarkingSequence& stored,
                                    persistence::AppendRawEventRequest& marking) {
            domain::check_marking_sequence(sequenced(stored.markings), marking.event_time, marking.event_type);
            marking.affected_work_dates = reprocess_dates(stored, marking);
        };
        const auto appended = m_writer.append(request);
        const auto& stored = appended.event;
        const auto parsed = domain::parse_event_observation(stored.observation);
        // Built from the stored event and not from the arguments, so the caller sees what was
        // really saved. The values follow the field order of `RegisteredMarking`.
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
        // The kind is logged as it was given, because normalizing it may be the very step that
        // failed. The variant is tested first, since `std::get` on the wrong alternative would
        // throw from inside this handler.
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

// The order of steps matters: inputs are checked first, then a replay is answered from storage,
// and only then is the employee checked and a new marking appended.
DeviceMarking MarkingRegistrationService::register_external_event(std::int64_t employee_id,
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
    // This starting value is replaced in both branches below before it is tested.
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
    // Applies to a member and to text alike, so a manual marking cannot enter through the device
    // path.
    if (event_method == domain::EventMethod::MANUAL) {
        throw domain::ValueError("Use register_manual_event para marcaciones manuales");
    }
    // Shared by the early replay answer and the normal return, so a device gets the same shape
    // from both.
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
    // A blank device or reference cannot identify a marking, so the lookup is skipped and the
    // marking is treated as a new one.
    if (!device.empty() && !reference.empty()) {
        // Comes before the employee check so that a device resending a marking still gets its
        // answer after the employee was deactivated. The stored values are returned: if 08:00 was
        // saved and the resend says 08:03, the answer says 08:00.
        if (const auto existing = m_events.get_by_external_ref(device, reference)) {
            return to_device_marking(*existing, true);
        }
    }
    // A missing and an inactive employee get the same message, and no request is built for either.
    const auto employee = m_employees.get_by_id(employee_id);
    if (!employee || !employee->is_active) {
        throw domain::ValueError("Empleado inexistente o inactivo");
    }
    persistence::AppendRawEventRequest request;
    request.employee_id = employee_id;
    request.event_time = event_time;
    request.event_type = type;
    request.method = event_method;
    request.registered_by = actor_user_id;
    request.source_device_id = source_device_id;
    request.external_ref = external_ref;
    request.audit_action = "EXTERNAL_RAW_EVENT_CREATED";
    // Holds `observation` by reference, which is valid because the request is used only within
    // this call. The observation is set here and not with the other fields, since its text depends
    // on the outcome of the sequence check.
    request.check_sequence = [&observation, allow_sequence_anomaly](const persistence::StoredMarkingSequence& stored,
                                                                    persistence::AppendRawEventRequest& marking) {
        std::optional<std::string> warning;
        try {
            domain::check_marking_sequence(sequenced(stored.markings), marking.event_time, marking.event_type);
        } catch (const domain::ValueError& error) {
            // Only a sequence refusal can be turned into a warning; any exception that is not a
            // `ValueError` passes through even when anomalies are allowed.
            if (!allow_sequence_anomaly) {
                throw;
            }
            warning = error.what();
        }
        std::optional<std::string> text = observation;
        if (warning) {
            const std::string given = observation ? domain::trim(*observation) : std::string();
            const std::string anomaly = "ANOMALIA: " + *warning;
            // With "Puerta norte" given, the text becomes "Puerta norte · ANOMALIA: " and the
            // rule's message; a blank or absent observation leaves just the part from "ANOMALIA: "
            // on, without a leading separator.
            text = given.empty() ? anomaly : given + " · " + anomaly;
        }
        // The device path has no emergency argument, so the flag is fixed to false.
        marking.observation = domain::build_event_observation(text, marking.event_type, false);
        marking.audit_metadata = domain::Json::object();
        marking.audit_metadata["source_device_id"] = marking.source_device_id;
        marking.audit_metadata["external_ref"] = marking.external_ref;
        // The key is present either way, null when the marking fits the sequence, so a reader of
        // the audit entry can tell a passed check from an accepted anomaly.
        marking.audit_metadata["sequence_warning"] = warning ? domain::Json(*warning) : domain::Json(nullptr);
        marking.affected_work_dates = reprocess_dates(stored, marking);
    };
    const auto appended = m_writer.append(request);
    // A marking the writer reports as not created is also a replay, which covers one that the
    // lookup above did not find but the writer did.
    return to_device_marking(appended.event, !appended.created);
}

// Reads the markings around that time, without the ignored one, and returns the suggested kind as
// text. Nothing is stored, so a later registration still goes through its own check.
std::string MarkingRegistrationService::suggest_event_type(std::int64_t employee_id,
                                                           const LocalDateTime& event_time,
                                                           std::optional<std::int64_t> ignore_event_id) const
{
    return type_text(domain::suggest_next_event_type(
        sequenced(m_events.list_for_sequence(employee_id, event_time, ignore_event_id)), event_time, ignore_event_id));
}

} // namespace velmora::application
