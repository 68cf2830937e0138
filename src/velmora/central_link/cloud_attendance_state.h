#pragma once

#include <optional>
#include <string>

#include "velmora/central_link/mobile_directory.h"
#include "velmora/domain/json.h"
#include "velmora/domain/mobile_policy.h"

namespace velmora::central_link {

class HttpPrivateRelayTransport;

inline constexpr const char* kSettingsNotConfigured = "SETTINGS_NOT_CONFIGURED";
inline constexpr const char* kCloudQueueUnavailable = "CENTRAL_CLOUD_QUEUE_UNAVAILABLE";
inline constexpr int kCloudRetentionHours = 72;

/// The outcome of a push: the central answers to the policy and the states, or the reason nothing was pushed.
struct CloudStateSync
{
    std::optional<std::string> reason;
    domain::Json policy;
    domain::Json states;

    /// {"policy": ..., "states": ...}, or {"updated": 0, "reason": ...}.
    domain::Json to_json() const;
};

/// Tells the central relay the company's mobile marking policy and, per relay route, whether its phone may mark
/// and what its employee marked last, so phones show the right next step while this computer is off. Bindings the
/// relay holds for unknown devices of active employees are enrolled here. Keeps no state.
class CloudAttendanceStateService
{
public:
    explicit CloudAttendanceStateService(MobileLinkStores stores);

    /// Communication errors (domain::OsError) and refusals (domain::ValueError) of the relay, a company code that
    /// does not normalise and a binding with a bad key propagate; the caller decides what they cost.
    CloudStateSync push(HttpPrivateRelayTransport& transport);

    /// The policy body as pushed.
    static domain::Json policy_body(const domain::ConfiguredMobileLists& lists);

private:
    void enroll_bound_devices(const domain::Json& bindings);
    domain::Json route_states(const domain::Json& bindings);

    MobileLinkStores m_stores;
};

/// An ISO 8601 time as UTC text with "+00:00"; a time without zone is wall time of ATTENDANCE_TIMEZONE (default
/// America/Bogota). Throws domain::ValueError for an unreadable time or an unknown zone.
std::string utc_offset_text_from_iso(std::string_view text);

} // namespace velmora::central_link
