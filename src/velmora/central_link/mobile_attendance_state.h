#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/mobile_policy.h"

namespace velmora::persistence {
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::central_link {

/// What a phone may mark next, from the employee's whole stored history.
struct MobileAttendanceState
{
    bool shift_open = false;
    bool break_open = false;
    std::optional<domain::EventType> last_raw_event_type;
    /// ISO text without zone, with a fraction only when the time has one.
    std::optional<std::string> last_occurred_at;
    std::optional<std::string> last_external_ref;
    std::vector<domain::MobileEventType> next_event_types;
};

/// The state from every stored marking of the employee (voided, corrected and future ones included). The next
/// words are the phone's words for the open state: the closing ones always, the others only when
/// `enabled_event_types` holds them; "CUSTOM" is offered whenever it is enabled.
MobileAttendanceState mobile_attendance_state(const persistence::RawEventRepository& events,
                                              std::int64_t employee_id,
                                              const domain::MobileEventTypes& enabled_event_types);

} // namespace velmora::central_link
