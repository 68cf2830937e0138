/*
 * Adds the gender column to users when it is missing and gives blank rows the value 'NO_DEFINIDO'.
 * No step here changes app_settings.
 */
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0003_sql_identity_settings: users gets gender TEXT NOT NULL DEFAULT 'NO_DEFINIDO' and blank "
    "values become 'NO_DEFINIDO'; the users and app_settings tables become the source of truth.";

void apply(Connection& connection)
{
    add_column_if_missing(connection, "users", "gender", "TEXT NOT NULL DEFAULT 'NO_DEFINIDO'");
    // A column added just above already reads 'NO_DEFINIDO' in each row, so this finds rows only
    // where the column existed before. NULL or a lone tab is replaced; other text stays.
    connection.execute(
        "UPDATE users SET gender = 'NO_DEFINIDO' WHERE gender IS NULL OR TRIM(gender, char(32, 9, 10, 13)) = ''");
}

} // namespace

Migration migration_0003_sql_identity_settings()
{
    return make_migration(
        "0003_sql_identity_settings", "Prepara usuarios y configuracion como fuente SQL unica", kSignature, &apply);
}

} // namespace velmora::persistence
