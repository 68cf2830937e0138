#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature = "0006_branch_geofences: adds table work_locations.";

} // namespace

// The tables arrive with the declared schema; the version is only recorded.
Migration migration_0006_branch_geofences()
{
    return make_migration("0006_branch_geofences", "Agrega geocercas opcionales por sede", kSignature, nullptr);
}

} // namespace velmora::persistence
