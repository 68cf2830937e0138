#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature = "0009_recovery_grants: adds table used_recovery_grants.";

} // namespace

// The tables arrive with the declared schema; the version is only recorded.
Migration migration_0009_recovery_grants()
{
    return make_migration(
        "0009_recovery_grants", "Agrega consumo local de permisos de recuperacion firmados", kSignature, nullptr);
}

} // namespace velmora::persistence
