#include "velmora/application/services/markings/event_service.h"

namespace velmora::application {

using domain::EventType;
using domain::LocalDate;
using domain::LocalDateTime;

EventService::EventService(persistence::RawEventRepository& events,
                           persistence::EmployeeRepository& employees,
                           AuditService& audit,
                           UserNameResolver user_name_resolver,
                           persistence::AdjustmentWorkflowStore& workflow,
                           persistence::AttendanceEventWriter& writer,
                           persistence::AdjustmentRepository& adjustments)
    : m_registration(events, employees, writer)
    , m_corrections(events, m_registration, workflow)
    , m_lists(events, audit, std::move(user_name_resolver), adjustments)
{}

EventType EventService::normalize_event_type(const EventTypeArg& event_type)
{
    return MarkingRegistrationService::normalize_event_type(event_type);
}

// ---- registration ----

RegisteredMarking EventService::register_manual_event(std::int64_t employee_id,
                                                      const LocalDateTime& event_time,
                                                      const EventTypeArg& event_type,
                                                      const std::optional<std::string>& observation,
                                                      std::optional<std::int64_t> actor_user_id,
                                                      bool emergency_checkout)
{
    return m_registration.register_manual_event(
        employee_id, event_time, event_type, observation, actor_user_id, emergency_checkout);
}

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
    return m_registration.register_external_event(employee_id,
                                                  event_time,
                                                  event_type,
                                                  method,
                                                  source_device_id,
                                                  external_ref,
                                                  observation,
                                                  actor_user_id,
                                                  allow_sequence_anomaly);
}

std::string EventService::suggest_event_type(std::int64_t employee_id,
                                             const LocalDateTime& event_time,
                                             std::optional<std::int64_t> ignore_event_id) const
{
    return m_registration.suggest_event_type(employee_id, event_time, ignore_event_id);
}

void EventService::validate_event_sequence(std::int64_t employee_id,
                                           const LocalDateTime& event_time,
                                           EventType event_type,
                                           std::optional<std::int64_t> ignore_event_id) const
{
    m_registration.validate_event_sequence(employee_id, event_time, event_type, ignore_event_id);
}

std::vector<LocalDate>
EventService::affected_work_dates(std::int64_t employee_id, const LocalDateTime& event_time, EventType type) const
{
    return m_registration.affected_work_dates(employee_id, event_time, type);
}

// ---- corrections and voids ----

AdjustmentRequestView EventService::request_event_correction(std::int64_t event_id,
                                                             std::int64_t employee_id,
                                                             const LocalDateTime& event_time,
                                                             const EventTypeArg& event_type,
                                                             const std::optional<std::string>& observation,
                                                             std::optional<std::int64_t> actor_user_id,
                                                             const std::string& reason,
                                                             bool emergency_checkout)
{
    return m_corrections.request_event_correction(
        event_id, employee_id, event_time, event_type, observation, actor_user_id, reason, emergency_checkout);
}

AdjustmentRequestView EventService::request_event_void(std::int64_t event_id,
                                                       std::optional<std::int64_t> actor_user_id,
                                                       const std::string& reason)
{
    return m_corrections.request_event_void(event_id, actor_user_id, reason);
}

AdjustmentRequestView EventService::update_event(std::int64_t event_id,
                                                 std::int64_t employee_id,
                                                 const LocalDateTime& event_time,
                                                 const EventTypeArg& event_type,
                                                 const std::optional<std::string>& observation,
                                                 std::optional<std::int64_t> actor_user_id,
                                                 bool emergency_checkout)
{
    return m_corrections.update_event(
        event_id, employee_id, event_time, event_type, observation, actor_user_id, emergency_checkout);
}

AdjustmentRequestView EventService::delete_event(std::int64_t event_id, std::optional<std::int64_t> actor_user_id)
{
    return m_corrections.delete_event(event_id, actor_user_id);
}

std::vector<AdjustmentRequestView> EventService::list_pending_adjustment_requests() const
{
    return m_corrections.list_pending_adjustment_requests();
}

AdjustmentApproval EventService::approve_adjustment_request(std::int64_t request_id,
                                                            std::optional<std::int64_t> actor_user_id)
{
    return m_corrections.approve_adjustment_request(request_id, actor_user_id);
}

AdjustmentRejection EventService::reject_adjustment_request(std::int64_t request_id,
                                                            std::optional<std::int64_t> actor_user_id,
                                                            const std::string& review_note)
{
    return m_corrections.reject_adjustment_request(request_id, actor_user_id, review_note);
}

// ---- lists and export ----

std::vector<MarkingListRow> EventService::list_recent_events(int limit) const
{
    return m_lists.list_recent_events(limit);
}

Page<MarkingListRow> EventService::list_events_page(int page, int page_size, std::string_view search) const
{
    return m_lists.list_events_page(page, page_size, search);
}

std::optional<MarkingDetail> EventService::get_event(std::int64_t event_id) const
{
    return m_lists.get_event(event_id);
}

std::vector<MarkingListRow> EventService::list_employee_events_for_day(std::int64_t employee_id,
                                                                       const LocalDate& work_date) const
{
    return m_lists.list_employee_events_for_day(employee_id, work_date);
}

std::filesystem::path EventService::export_events(const std::vector<MarkingListRow>& rows,
                                                  const std::filesystem::path& output_path,
                                                  std::string_view fmt,
                                                  std::optional<std::int64_t> actor_user_id)
{
    return m_lists.export_events(rows, output_path, fmt, actor_user_id);
}

} // namespace velmora::application
