#pragma once

#include <optional>
#include <string>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::domain {

// Stored payloads of an "event" adjustment row; write them with dump_spaced (raw UTF-8, ", " and ": ").

/// `old_value`: what the raw marking was.
Json event_adjustment_old_value(const LocalDateTime& event_time,
                                EventType event_type,
                                const std::optional<std::string>& observation);
/// `new_value`: what is in force after the adjustment; `emergency_checkout` is informative only.
Json event_adjustment_new_value(const LocalDateTime& event_time,
                                EventType event_type,
                                const std::optional<std::string>& observation,
                                std::optional<bool> emergency_checkout,
                                bool void_event);

} // namespace velmora::domain
