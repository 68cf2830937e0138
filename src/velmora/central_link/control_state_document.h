#pragma once

#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/control_state_repository.h"

// Decoding of the control state the central service sends, into the values the local cache stores.
namespace velmora::central_link {

/// Reads the messages, geofences and update offers of a verified control state, all of it before anything is stored.
/// A member that is missing stays absent; a null list counts as an empty one. Throws domain::ValueError with a
/// Spanish text on a list that is no list, on a malformed message or update offer and on a time that is no protocol
/// time. Geofence entries that are no object or name no branch are skipped; an entry whose coordinates cannot be
/// read still names its branch, so the stored geofence of that branch stays as it is.
persistence::ControlState decode_control_state(const domain::Json& payload);

} // namespace velmora::central_link
