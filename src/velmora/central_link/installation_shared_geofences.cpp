#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/hybrid_attendance_location.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

// A branch geofence saved on this computer is shared with the central service, when a link exists, before it is
// stored, so phones and the local store never disagree on a value the central service refused.
namespace velmora::central_link {
namespace {

using domain::Json;

constexpr std::size_t kTitleLength = 160;
constexpr std::size_t kAddressLength = 500;

} // namespace

Json InstallationActivationService::save_shared_geofence(const std::string& branch_id,
                                                         double latitude,
                                                         double longitude,
                                                         double radius_meters,
                                                         double max_accuracy_meters,
                                                         bool enabled,
                                                         std::optional<std::int64_t> actor_user_id,
                                                         const std::optional<std::string>& title,
                                                         const std::optional<std::string>& address)
{
    // The local store would refuse a user without the permission; refusing here keeps the central service untouched.
    if (!m_require_permission) {
        throw domain::PermissionError(kManageDevicesPermission);
    }
    m_require_permission(actor_user_id, kManageDevicesPermission);

    const std::string branch = domain::trim(branch_id);
    if (branch.empty()) {
        throw domain::ValueError("La sede es obligatoria");
    }
    // The same tests and limits as the local store, so the values shared are the values stored.
    const GeofenceCircle circle = checked_geofence_circle(latitude, longitude, radius_meters, max_accuracy_meters);
    const double radius = circle.radius_meters;
    const double accuracy = circle.max_accuracy_meters;
    const std::string given_title = title ? domain::trim(*title) : std::string();
    const std::string shared_title = domain::cut_code_points(given_title.empty() ? branch : given_title, kTitleLength);
    const std::optional<std::string> shared_address =
        address ? std::optional<std::string>(domain::cut_code_points(domain::trim(*address), kAddressLength))
                : std::nullopt;

    bool shared = false;
    if (const auto record = m_store.load()) {
        const auto id = installation_id();
        if (!id) {
            throw domain::ValueError(kLocalIdentityMissingMessage);
        }
        const Json payload{{"branch_id", branch},
                           {"title", shared_title},
                           {"address", shared_address.value_or("")},
                           {"latitude", latitude},
                           {"longitude", longitude},
                           {"radius_meters", radius},
                           {"max_accuracy_meters", accuracy},
                           {"enabled", enabled}};
        (void)transport_for(*record)->save_geofence(*id, payload);
        shared = true;
        m_geofences_reconciled.store(true);
    }
    Json local = m_hybrid.configure_branch_geofence(
        branch, latitude, longitude, radius, accuracy, enabled, actor_user_id, shared_title, shared_address);
    local["shared_with_central"] = shared;
    return local;
}

} // namespace velmora::central_link
