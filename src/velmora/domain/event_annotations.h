#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/attendance_enums.h"

namespace velmora::domain {

/// A line equal to this inside a check-out's observation marks an emergency check-out; it has no column of its own.
inline constexpr std::string_view EMERGENCY_CHECKOUT_TAG = "[EMERGENCY_CHECKOUT]";

struct ParsedEventObservation
{
    /// Trimmed non-empty lines without the tag, joined by "\n"; empty when nothing is left.
    std::optional<std::string> observation;
    bool emergency_checkout = false;

    bool operator==(const ParsedEventObservation&) const = default;
};

ParsedEventObservation parse_event_observation(const std::optional<std::string>& observation);

/// The observation to store: cleaned, with the tag line appended only to an emergency CHECK_OUT.
std::optional<std::string> build_event_observation(const std::optional<std::string>& observation,
                                                   EventType event_type,
                                                   bool emergency_checkout = false);

bool is_emergency_checkout_observation(const std::optional<std::string>& observation);

} // namespace velmora::domain
