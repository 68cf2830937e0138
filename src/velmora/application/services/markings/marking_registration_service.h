#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AttendanceEventWriter;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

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

/// Registers markings by hand and from devices, each checked against the employee's stored sequence and written
/// with the projection of every day it can change. Keeps no state between calls and checks no permission (its
/// callers gate it). Refusals are domain::ValueError with the Spanish message; nothing is stored by a refused call.
class MarkingRegistrationService
{
public:
    MarkingRegistrationService(persistence::RawEventRepository& events,
                               persistence::EmployeeRepository& employees,
                               persistence::AttendanceEventWriter& writer);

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

private:
    persistence::RawEventRepository& m_events;
    persistence::EmployeeRepository& m_employees;
    persistence::AttendanceEventWriter& m_writer;
};

} // namespace velmora::application
