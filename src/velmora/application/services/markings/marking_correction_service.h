#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/markings/marking_registration_service.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentWorkflowStore;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

/// A filed request to void or correct one marking. The proposed values are kept only for a correction.
struct AttendanceAdjustmentRequest
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    std::int64_t target_raw_event_id = 0;
    std::string request_kind;                                 // "VOID" or "CORRECTION"
    std::optional<domain::LocalDateTime> proposed_event_time; // local
    std::optional<std::string> proposed_event_type;           // EventType member name
    std::optional<std::string> proposed_observation;
    std::optional<bool> proposed_emergency_checkout;
    std::string reason;
    domain::AdjustmentStatus status = domain::AdjustmentStatus::PENDING;
    std::optional<std::int64_t> requested_by;
    domain::LocalDateTime created_at; // UTC
    std::optional<std::int64_t> reviewed_by;
    std::optional<domain::LocalDateTime> reviewed_at; // local
    std::optional<std::string> review_note;
};

/// A request as listed: the request with its employee's name and the target marking's original values.
struct AdjustmentRequestView
{
    AttendanceAdjustmentRequest request;
    /// Empty right after filing (only the lists read it).
    std::string employee_name;
    std::optional<domain::LocalDateTime> original_event_time;
    /// The kind as text, or empty.
    std::string original_event_type;
};

/// Result of an approval: the applied adjustment of the request. The marking itself is never changed.
struct AdjustmentApproval
{
    std::int64_t request_id = 0;
    std::int64_t adjustment_id = 0;
    std::string status = "APPLIED";
    std::int64_t target_raw_event_id = 0;
    bool original_preserved = true;
};

struct AdjustmentRejection
{
    std::int64_t request_id = 0;
    std::string status = "REJECTED";
};

/// Files corrections and voids of stored markings through the correction workflow, and decides them. A correction
/// is checked against the employee's sequence with the corrected marking left out. Checks no permission (its
/// callers gate it); refusals are domain::ValueError with the Spanish message.
class MarkingCorrectionService
{
public:
    MarkingCorrectionService(persistence::RawEventRepository& events,
                             const MarkingRegistrationService& registration,
                             persistence::AdjustmentWorkflowStore& workflow);

    AdjustmentRequestView request_event_correction(std::int64_t event_id,
                                                   std::int64_t employee_id,
                                                   const domain::LocalDateTime& event_time,
                                                   const EventTypeArg& event_type,
                                                   const std::optional<std::string>& observation,
                                                   std::optional<std::int64_t> actor_user_id,
                                                   const std::string& reason,
                                                   bool emergency_checkout = false);
    AdjustmentRequestView
    request_event_void(std::int64_t event_id, std::optional<std::int64_t> actor_user_id, const std::string& reason);
    /// A correction with the marking screen's standard reason.
    AdjustmentRequestView update_event(std::int64_t event_id,
                                       std::int64_t employee_id,
                                       const domain::LocalDateTime& event_time,
                                       const EventTypeArg& event_type,
                                       const std::optional<std::string>& observation,
                                       std::optional<std::int64_t> actor_user_id,
                                       bool emergency_checkout = false);
    /// A void with the marking screen's standard reason.
    AdjustmentRequestView delete_event(std::int64_t event_id, std::optional<std::int64_t> actor_user_id);
    std::vector<AdjustmentRequestView> list_pending_adjustment_requests() const;
    AdjustmentApproval approve_adjustment_request(std::int64_t request_id, std::optional<std::int64_t> actor_user_id);
    AdjustmentRejection reject_adjustment_request(std::int64_t request_id,
                                                  std::optional<std::int64_t> actor_user_id,
                                                  const std::string& review_note);

private:
    persistence::RawEventRepository& m_events;
    const MarkingRegistrationService& m_registration;
    persistence::AdjustmentWorkflowStore& m_workflow;
};

} // namespace velmora::application
