#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

// The checks a verified control state and a verified recovery grant must pass before anything of them is used.
// Each throws domain::ValueError with the Spanish text of the first failure.
namespace velmora::central_link {

/// The largest geofence radius the central service may send, in metres.
inline constexpr double MAX_SIGNED_GEOFENCE_RADIUS_METERS = 20100000.0;

/// The most items one control state may carry per list. A state is stored whole in one transaction, so these bound
/// what a single answer can make the installation hold; a state past any of them is refused.
inline constexpr std::size_t kMaxControlMessages = 500;
inline constexpr std::size_t kMaxControlGeofences = 2000;
inline constexpr std::size_t kMaxControlUpdates = 50;
inline constexpr std::size_t kMaxControlReportRequests = 100;

/// Members, protocol version, installation, list sizes, report requests, geofences and the validity window against
/// `now` (naive UTC), in that order.
void check_control_state(const domain::Json& payload,
                         const std::string& installation_id,
                         const domain::LocalDateTime& now);

/// One geofence of the central catalogue: a branch, four readable finite numbers, coordinates and limits in range.
void check_signed_geofence(const domain::Json& geofence);

/// Members, purpose and version, installation (none when this computer has no identity) and validity window of a
/// recovery grant's payload; the account checks follow in the service.
void check_recovery_grant(const domain::Json& payload,
                          const std::optional<std::string>& installation_id,
                          const domain::LocalDateTime& now);

} // namespace velmora::central_link
