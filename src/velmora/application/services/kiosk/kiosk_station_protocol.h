#pragma once

#include "velmora/application/services/kiosk/kiosk_station_client.h"
#include "velmora/domain/json.h"

namespace velmora::application {

// The station clients' side of the marking services' answers: what the window is handed is typed, the maps stay here.

/// A challenge map as the marking services issue it, shown unchanged: its `challenge_id` and its compact ASCII JSON.
/// Throws domain::ValueError when `challenge_id` holds a NUL character.
StationChallenge station_challenge_from_map(const domain::Json& map);
/// A result or confirmation map as the marking services answer it: `notification_sequence` (else `sequence`, else
/// 0), `event_id`, `event_type`, `employee_id`, `employee_name`, `employee_code`, `report_projection`; a member that
/// is absent or of another type reads as empty. Every station client reads its answers this way. Throws
/// domain::ValueError with the Spanish reason when a number member is not a whole number from 0 to 2^63 - 1 (a
/// negative, a fraction, a larger integer) or a text member holds a NUL character.
StationMarking station_marking_from_map(const domain::Json& map);

} // namespace velmora::application
