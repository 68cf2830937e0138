#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0017_totp_replay_guard: user_mfa_credentials gets last_totp_step INTEGER, the last accepted "
    "TOTP time step of the user.";

void apply(Connection& connection)
{
    // Databases that never had a second factor get the table, already with the column, from the declared schema.
    if (table_exists(connection, "user_mfa_credentials")) {
        add_column_if_missing(connection, "user_mfa_credentials", "last_totp_step", "INTEGER");
    }
}

} // namespace

Migration migration_0017_totp_replay_guard()
{
    return make_migration("0017_totp_replay_guard",
                          "Guarda el ultimo paso TOTP aceptado para que un codigo no se use dos veces",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
