#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0010_private_online_relay: installation_identity gets encryption_public_key_pem TEXT.";

void apply(Connection& connection)
{
    add_column_if_missing(connection, "installation_identity", "encryption_public_key_pem", "TEXT");
}

} // namespace

Migration migration_0010_private_online_relay()
{
    return make_migration(
        "0010_private_online_relay", "Agrega identidad X25519 separada para relay privado", kSignature, &apply);
}

} // namespace velmora::persistence
