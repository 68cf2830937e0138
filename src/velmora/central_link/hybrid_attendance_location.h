#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::persistence {
struct BranchGeofence;
} // namespace velmora::persistence

namespace velmora::central_link {

/// How a marking without proven device integrity is treated: stored for review, or refused.
enum class LocationIntegrityMode
{
    AUDIT,
    ENFORCE,
};

inline constexpr const char* kAnomalyNone = "NONE";
inline constexpr const char* kAnomalyIntegrityReview = "INTEGRITY_REVIEW";
inline constexpr const char* kIntegrityUnverifiedMessage = "No se pudo verificar la integridad del dispositivo";

/// A branch geofence's circle as it is stored and shared.
struct GeofenceCircle
{
    double latitude = 0.0;
    double longitude = 0.0;
    double radius_meters = 0.0;
    double max_accuracy_meters = 0.0;
};

/// The circle to store for the given values: the radius clamped to 5..5000 m and the accuracy to 5..500 m. Throws
/// domain::ValueError for a value that is not finite or coordinates off the globe.
GeofenceCircle
checked_geofence_circle(double latitude, double longitude, double radius_meters, double max_accuracy_meters);

/// The geofence of a branch, if it has one.
using GeofenceOf = std::function<std::optional<persistence::BranchGeofence>(const std::string& branch_id)>;

/// Examines an online marking's location evidence against the geofence of its branch at `now_utc` and returns the
/// anomaly code ("NONE" or "INTEGRITY_REVIEW"). Throws domain::ValueError with the refusal; the first failing check
/// decides. The trusted integrity receipt proves the device only when its `status` is "PASSED".
std::string examine_location_evidence(const domain::Json& payload,
                                      const GeofenceOf& geofence_of,
                                      const domain::LocalDateTime& now_utc,
                                      LocationIntegrityMode mode,
                                      const std::optional<domain::Json>& trusted_integrity_receipt);

} // namespace velmora::central_link
