#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0011_geofence_titles: work_locations gets title VARCHAR(160) and blank titles become branch_id.";

void apply(Connection& connection)
{
    add_column_if_missing(connection, "work_locations", "title", "VARCHAR(160)");
    connection.execute(
        "UPDATE work_locations SET title = branch_id WHERE title IS NULL OR TRIM(title, char(32, 9, 10, 13)) = ''");
}

} // namespace

Migration migration_0011_geofence_titles()
{
    return make_migration("0011_geofence_titles", "Agrega títulos sincronizados a las geocercas", kSignature, &apply);
}

} // namespace velmora::persistence
