#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/markings/marking_registration_service.h"
#include "velmora/domain/adjustment_requests.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentWorkflowStore;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

using AdjustmentApproval = domain::AdjustmentApproval;
using AdjustmentRejection = domain::AdjustmentRejection;
using AdjustmentRequestView = domain::AdjustmentRequestView;
using AttendanceAdjustmentRequest = domain::AttendanceAdjustmentRequest;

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
