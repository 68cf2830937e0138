#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/mobile_policy.h"

namespace velmora::application {

/// A branch geofence as the kiosk tab edits it.
struct BranchGeofence
{
    std::string branch_id;
    /// The branch id when none was given.
    std::string title;
    std::string address;
    double latitude = 0;
    double longitude = 0;
    double radius_meters = 120;
    double max_accuracy_meters = 50;
    bool enabled = true;
    /// UTC protocol text ("2026-03-04T13:00:00Z"); compares in time order.
    std::string updated_at;

    bool operator==(const BranchGeofence&) const = default;
};

struct SavedGeofence
{
    BranchGeofence geofence;
    /// The central service holds it too; false when this installation has no central link yet.
    bool shared_with_central = false;
};

/// What the kiosk tab needs of the mobile marking authority and the central link: the branch geofences, the phone
/// policy held in memory, the installation's id and the company id the central service defined. The container
/// implements it over the hybrid attendance service and the central link facade. Refusals are domain::ValueError or
/// domain::PermissionError with the Spanish text to show; communication failures domain::ConnectionError.
class KioskSetupService
{
public:
    virtual ~KioskSetupService() = default;

    /// In branch-id order.
    virtual std::vector<BranchGeofence> list_geofences() const = 0;
    virtual std::optional<BranchGeofence> get_geofence(const std::string& branch_id) const = 0;
    /// Writes the geofence to the central service first when a central link exists (a failure there stores
    /// nothing), then stores it. Needs `manage_attendance_devices` of the actor.
    virtual SavedGeofence save_shared_geofence(const BranchGeofence& geofence, std::int64_t actor_user_id) = 0;

    /// The installation identity's id, when one exists.
    virtual std::optional<std::string> installation_id() const = 0;
    /// The company id for the phones as the central link record holds it, trimmed; none when there is no record,
    /// it cannot be read or it holds no code.
    virtual std::optional<std::string> mobile_client_code() const = 0;

    /// The stored phone policy, put in force for the phone markings this PC checks.
    virtual domain::MobilePolicy read_mobile_policy() = 0;
    /// Stores the event types (with CLOCK_IN and CLOCK_OUT) and puts them in force, in one call.
    virtual void save_mobile_event_types(const domain::MobileEventTypes& event_types, std::int64_t actor_user_id) = 0;
    /// Stores both platforms' methods and the cloud queue in one transaction and puts them in force.
    virtual void save_mobile_methods(const domain::MobileMarkingMethods& methods, std::int64_t actor_user_id) = 0;
};

} // namespace velmora::application
