#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_central.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// One geofence of the central service's catalogue, as decoded from its control state.
struct CatalogueGeofence
{
    std::string branch_id;
    double latitude = 0.0;
    double longitude = 0.0;
    double radius_meters = 0.0;
    double max_accuracy_meters = 0.0;
    bool enabled = true;
    std::optional<std::string> title;
    std::optional<std::string> address;
};

/// The catalogue a control state sends: the branches it names (an entry with unreadable coordinates still names its
/// branch, whose stored geofence then stays as it is) and the geofences to store, in the order sent.
struct GeofenceCatalogue
{
    std::vector<std::string> branch_ids;
    std::vector<CatalogueGeofence> geofences;
};

/// The work locations (`work_locations`): one geofence per branch, edited locally or synchronised from the central
/// service. Titles and addresses are stored trimmed and cut (160 and 500 code points); a blank title becomes the
/// branch id. Each call is one short transaction of its own.
class GeofenceRepository
{
public:
    explicit GeofenceRepository(SessionFactory session_factory);

    BranchGeofence save_geofence(const std::string& branch_id,
                                 double latitude,
                                 double longitude,
                                 double radius_meters,
                                 double max_accuracy_meters,
                                 bool enabled,
                                 std::optional<std::int64_t> updated_by,
                                 const domain::LocalDateTime& updated_at,
                                 const std::optional<std::string>& title = {},
                                 const std::optional<std::string>& address = {});
    std::optional<BranchGeofence> get_geofence(const std::string& branch_id) const;
    std::vector<BranchGeofence> list_geofences() const;

private:
    SessionFactory m_session_factory;
};

/// Inside the caller's transaction: stores the catalogue's geofences (no author, `received_at` as update time) and
/// removes every stored geofence of a branch the catalogue does not name; the central service owns the catalogue
/// once it sends one.
void replace_geofence_catalogue(Session& session,
                                const GeofenceCatalogue& catalogue,
                                const domain::LocalDateTime& received_at);

} // namespace velmora::persistence
