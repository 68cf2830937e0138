#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/application/pagination.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/adjustment_workflow_store.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AttendanceEventWriter;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// A marking kind given as a member or as text (trimmed, any case).
using EventTypeArg = std::variant<domain::EventType, std::string>;
/// A marking method given as a member or as the exact text of one.
using EventMethodArg = std::variant<domain::EventMethod, std::string>;

/// A marking as `register_manual_event` stored it. `observation` is the clean text, without the emergency tag.
struct RegisteredMarking
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time;
    std::string event_type;
    std::string method;
    std::optional<std::string> observation;
    std::optional<std::int64_t> registered_by;
    domain::LocalDateTime created_at;
    std::optional<std::string> source_device_id;
    std::optional<std::string> external_ref;
    bool created = false;
    bool emergency_checkout = false;
};

/// A marking that came from a device; `idempotent_replay` when the device and reference were already stored.
struct DeviceMarking
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time;
    std::string event_type;
    std::string method;
    std::optional<std::string> source_device_id;
    std::optional<std::string> external_ref;
    bool idempotent_replay = false;
};

/// One stored marking as the lists show it. The adjustment fields are filled only by `list_events_page`; the
/// employee fields are empty in the day list.
struct MarkingListRow
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    std::optional<std::string> employee_code;
    std::optional<std::string> employee_name;
    domain::LocalDateTime event_time;
    std::string event_type;
    std::string method;
    std::string observation;
    bool emergency_checkout = false;
    std::optional<std::int64_t> registered_by;
    std::optional<std::string> registered_by_name;
    domain::LocalDateTime created_at;
    bool is_voided = false;
    bool is_corrected = false;
    std::string adjustment_reason;

    bool operator==(const MarkingListRow&) const = default;
};

/// One stored marking by id.
struct MarkingDetail
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time;
    std::string event_type;
    std::string method;
    std::string observation;
    bool emergency_checkout = false;
    std::optional<std::int64_t> registered_by;
    domain::LocalDateTime created_at;
};

/// What a phone may mark next, from the employee's whole stored history.
struct MobileAttendanceState
{
    bool shift_open = false;
    bool break_open = false;
    std::optional<std::string> last_raw_event_type;
    /// ISO text without zone, with a fraction only when the time has one.
    std::optional<std::string> last_occurred_at;
    std::optional<std::string> last_external_ref;
    std::vector<std::string> next_event_types;
};

/// The marking ledger: registers markings (checking each against the employee's stored sequence), files
/// corrections and voids through the correction workflow, lists and exports markings and answers the mobile
/// marking state. Keeps no state between calls and checks no permission (its callers gate it). Refusals are
/// domain::ValueError with the Spanish message; nothing is stored by a refused call.
class EventService
{
public:
    using UserNameResolver = std::function<std::optional<std::string>(std::optional<std::int64_t>)>;

    EventService(persistence::RawEventRepository& events,
                 persistence::EmployeeRepository& employees,
                 AuditService& audit,
                 UserNameResolver user_name_resolver,
                 persistence::AdjustmentWorkflowStore& workflow,
                 persistence::AttendanceEventWriter& writer,
                 persistence::AdjustmentRepository& adjustments);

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
    persistence::AdjustmentRequestView request_event_correction(std::int64_t event_id,
                                                                std::int64_t employee_id,
                                                                const domain::LocalDateTime& event_time,
                                                                const EventTypeArg& event_type,
                                                                const std::optional<std::string>& observation,
                                                                std::optional<std::int64_t> actor_user_id,
                                                                const std::string& reason,
                                                                bool emergency_checkout = false);
    persistence::AdjustmentRequestView
    request_event_void(std::int64_t event_id, std::optional<std::int64_t> actor_user_id, const std::string& reason);
    persistence::AdjustmentRequestView update_event(std::int64_t event_id,
                                                    std::int64_t employee_id,
                                                    const domain::LocalDateTime& event_time,
                                                    const EventTypeArg& event_type,
                                                    const std::optional<std::string>& observation,
                                                    std::optional<std::int64_t> actor_user_id,
                                                    bool emergency_checkout = false);
    persistence::AdjustmentRequestView delete_event(std::int64_t event_id, std::optional<std::int64_t> actor_user_id);
    std::vector<persistence::AdjustmentRequestView> list_pending_adjustment_requests() const;
    persistence::AdjustmentApproval approve_adjustment_request(std::int64_t request_id,
                                                               std::optional<std::int64_t> actor_user_id);
    persistence::AdjustmentRejection reject_adjustment_request(std::int64_t request_id,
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

    MobileAttendanceState mobile_attendance_state(std::int64_t employee_id,
                                                  const std::vector<std::string>& enabled_event_types) const;

private:
    std::optional<std::string> resolve_user_name(std::optional<std::int64_t> user_id) const;

    persistence::RawEventRepository& m_events;
    persistence::EmployeeRepository& m_employees;
    AuditService& m_audit;
    UserNameResolver m_user_name_resolver;
    persistence::AdjustmentWorkflowStore& m_workflow;
    persistence::AttendanceEventWriter& m_writer;
    persistence::AdjustmentRepository& m_adjustments;
};

/// The column labels of the markings export, in order.
const std::vector<std::string>& marking_export_columns();

} // namespace velmora::application
