#include <string_view>

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature = "0004_persistent_sessions: adds tables login_attempts and sessions.";

} // namespace

// The tables arrive with the declared schema; the version is only recorded.
Migration migration_0004_persistent_sessions()
{
    return make_migration(
        "0004_persistent_sessions", "Agrega intentos persistentes y sesiones revocables", kSignature, nullptr);
}

} // namespace velmora::persistence
