/*
 * Turns corrections and voids of markings into change requests for the adjustment workflow store,
 * and passes decisions on those requests to the same store. No method here writes to the event
 * repository; it is only read, to check a correction. The short forms update_event and
 * delete_event add a fixed reason and continue through the request methods. Checks throw before
 * the store is called, so input refused here never becomes a request.
 */
#include "velmora/application/services/markings/marking_correction_service.h"

#include "velmora/domain/errors.h"
#include "velmora/domain/event_annotations.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/adjustment_workflow_store.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

using domain::EventType;
using domain::LocalDateTime;

namespace {

// Used by update_event and delete_event, whose callers supply no reason of their own.
constexpr const char* kCorrectionReason = "Corrección solicitada desde la interfaz de marcaciones";
constexpr const char* kVoidReason = "Anulación solicitada desde la interfaz de marcaciones";

} // namespace

// Keeps references only, so the repository, the registration service and the workflow store must
// outlive this object.
MarkingCorrectionService::MarkingCorrectionService(persistence::RawEventRepository& events,
                                                   const MarkingRegistrationService& registration,
                                                   persistence::AdjustmentWorkflowStore& workflow)
    : m_events(events)
    , m_registration(registration)
    , m_workflow(workflow)
{}

// Checks run from the cheapest to the most specific: texts, existence, employee, type, then
// sequence. The request is built only after all of them have passed.
AdjustmentRequestView MarkingCorrectionService::request_event_correction(std::int64_t event_id,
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
    // The employee id serves as a guard and is not copied into the request: a marking of employee
    // 7 submitted with id 8 is refused, so a correction can change time, type and observation but
    // not the owner.
    if (event->employee_id != employee_id) {
        throw domain::ValueError("Una corrección no puede trasladar la marcación a otro empleado");
    }
    // Normalized once, so the sequence check, the observation and the request all work with the
    // same type.
    const EventType type = MarkingRegistrationService::normalize_event_type(event_type);
    // Checks the proposed time and type, not the stored ones, and passes the id of the marking
    // being corrected along with them.
    m_registration.validate_event_sequence(employee_id, event_time, type, event_id);
    persistence::EventChangeRequest change;
    change.event_id = event_id;
    change.request_kind = "CORRECTION";
    change.reason = reason;
    change.requested_by = actor_user_id;
    change.event_time = event_time;
    change.event_type = type;
    // The stored text is composed from the user's observation, the new type and the emergency
    // flag, so it has to be built after the type is normalized.
    change.observation = domain::build_event_observation(observation, type, emergency_checkout);
    change.emergency_checkout = emergency_checkout;
    return m_workflow.request_event_change(change);
}

// Fills in just the id, kind, reason and requester; the fields for a new time, type and
// observation keep their defaults. The marking is not looked up here, so the store receives the id
// as given.
AdjustmentRequestView MarkingCorrectionService::request_event_void(std::int64_t event_id,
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

// Despite the name, this files a correction request and returns its view; the marking itself is
// not edited here.
AdjustmentRequestView MarkingCorrectionService::update_event(std::int64_t event_id,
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

// Files a void request in the same way and deletes nothing itself.
AdjustmentRequestView MarkingCorrectionService::delete_event(std::int64_t event_id,
                                                             std::optional<std::int64_t> actor_user_id)
{
    return request_event_void(event_id, actor_user_id, kVoidReason);
}

std::vector<AdjustmentRequestView> MarkingCorrectionService::list_pending_adjustment_requests() const
{
    return m_workflow.list_pending();
}

// The decision is left entirely to the workflow store, and nothing is checked here beforehand,
// neither the request's state nor the actor's permission.
AdjustmentApproval MarkingCorrectionService::approve_adjustment_request(std::int64_t request_id,
                                                                        std::optional<std::int64_t> actor_user_id)
{
    return m_workflow.approve(request_id, actor_user_id, std::nullopt);
}

AdjustmentRejection MarkingCorrectionService::reject_adjustment_request(std::int64_t request_id,
                                                                        std::optional<std::int64_t> actor_user_id,
                                                                        const std::string& review_note)
{
    // Checked first, so a note with unacceptable text throws before the store is called and the
    // request is not rejected by this call.
    domain::require_clean_text(review_note);
    return m_workflow.reject(request_id, actor_user_id, review_note);
}

} // namespace velmora::application
