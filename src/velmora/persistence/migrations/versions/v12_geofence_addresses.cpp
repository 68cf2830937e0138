#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature = "0012_geofence_addresses: work_locations gets address VARCHAR(500).";

void apply(Connection& connection)
{
    add_column_if_missing(connection, "work_locations", "address", "VARCHAR(500)");
}

} // namespace

Migration migration_0012_geofence_addresses()
{
    return make_migration(
        "0012_geofence_addresses", "Agrega la dirección legible de las geocercas", kSignature, &apply);
}

} // namespace velmora::persistence
