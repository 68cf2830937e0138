#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/pagination.h"
#include "velmora/application/services/markings/marking_correction_service.h"
#include "velmora/application/services/markings/marking_list_service.h"
#include "velmora/application/services/markings/marking_registration_service.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AdjustmentWorkflowStore;
class AttendanceEventWriter;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// The marking ledger in one place for its callers: registration (checked against the employee's stored
/// sequence), corrections and voids through the correction workflow, and the lists and export, each its own part.
/// Keeps no state between calls and checks no permission (its callers gate it). Refusals are domain::ValueError
/// with the Spanish message; nothing is stored by a refused call.
class EventService
{
public:
    using UserNameResolver = MarkingListService::UserNameResolver;

    EventService(persistence::RawEventRepository& events,
                 persistence::EmployeeRepository& employees,
                 AuditService& audit,
                 UserNameResolver user_name_resolver,
                 persistence::AdjustmentWorkflowStore& workflow,
                 persistence::AttendanceEventWriter& writer,
                 persistence::AdjustmentRepository& adjustments);

    MarkingRegistrationService& registration()
    {
        return m_registration;
    }
    MarkingCorrectionService& corrections()
    {
        return m_corrections;
    }
    MarkingListService& lists()
    {
        return m_lists;
    }

    /// Trimmed and upper-cased; throws "Tipo de evento inválido".
    static domain::EventType normalize_event_type(const EventTypeArg& event_type);

    RegisteredMarking register_manual_event(std::int64_t employee_id,
                                            const domain::LocalDateTime& event_time,
                                            const EventTypeArg& event_type,
                                            const std::optional<std::string>& observation,
                                            std::optional<std::int64_t> actor_user_id,
                                            bool emergency_checkout = false);

    DeviceMarking register_external_event(std::int64_t employee_id,
                                          const domain::LocalDateTime& event_time,
                                          const EventTypeArg& event_type,
                                          const EventMethodArg& method,
                                          const std::string& source_device_id,
                                          const std::string& external_ref,
                                          const std::optional<std::string>& observation = std::nullopt,
                                          std::optional<std::int64_t> actor_user_id = std::nullopt,
                                          bool allow_sequence_anomaly = false);

    std::string suggest_event_type(std::int64_t employee_id,
                                   const domain::LocalDateTime& event_time,
                                   std::optional<std::int64_t> ignore_event_id = std::nullopt) const;

    /// Throws the sequence message when a marking of that kind at that time does not fit the employee's stored
    /// markings (voided and corrected ones included), leaving `ignore_event_id` out.
    void validate_event_sequence(std::int64_t employee_id,
                                 const domain::LocalDateTime& event_time,
                                 domain::EventType event_type,
                                 std::optional<std::int64_t> ignore_event_id = std::nullopt) const;

    /// Every day whose result a new marking can change: from the day before (or the open check-in's day for a
    /// closing marking) through the marking's day.
    std::vector<domain::LocalDate> affected_work_dates(std::int64_t employee_id,
                                                       const domain::LocalDateTime& event_time,
                                                       domain::EventType type) const;

    // Corrections and voids.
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
    AdjustmentRequestView update_event(std::int64_t event_id,
                                       std::int64_t employee_id,
                                       const domain::LocalDateTime& event_time,
                                       const EventTypeArg& event_type,
                                       const std::optional<std::string>& observation,
                                       std::optional<std::int64_t> actor_user_id,
                                       bool emergency_checkout = false);
    AdjustmentRequestView delete_event(std::int64_t event_id, std::optional<std::int64_t> actor_user_id);
    std::vector<AdjustmentRequestView> list_pending_adjustment_requests() const;
    AdjustmentApproval approve_adjustment_request(std::int64_t request_id, std::optional<std::int64_t> actor_user_id);
    AdjustmentRejection reject_adjustment_request(std::int64_t request_id,
                                                  std::optional<std::int64_t> actor_user_id,
                                                  const std::string& review_note);

    // Lists.
    std::vector<MarkingListRow> list_recent_events(int limit = 200) const;
    Page<MarkingListRow> list_events_page(int page = 1, int page_size = 50, std::string_view search = {}) const;
    std::optional<MarkingDetail> get_event(std::int64_t event_id) const;
    std::vector<MarkingListRow> list_employee_events_for_day(std::int64_t employee_id,
                                                             const domain::LocalDate& work_date) const;

    /// Writes the rows as "csv", or as "xlsx"/"excel" on the sheet "Marcaciones" (any case); any other format is
    /// refused with nothing written. Returns the path written.
    std::filesystem::path export_events(const std::vector<MarkingListRow>& rows,
                                        const std::filesystem::path& output_path,
                                        std::string_view fmt,
                                        std::optional<std::int64_t> actor_user_id);

private:
    MarkingRegistrationService m_registration;
    MarkingCorrectionService m_corrections;
    MarkingListService m_lists;
};

} // namespace velmora::application
