#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0027_marking_registrar_index: where the column exists, index ix_raw_events_registered_by on raw_events "
    "(registered_by) for the rows whose registered_by is not null.";

void apply(Connection& connection)
{
    // The markings list finds a search's markings through their registering user's name: without an index of who
    // registered each marking, a user who registered few of them could only be matched by reading every marking.
    // Markings nobody registered (phones, the station) are left out, so their inserts write no entry.
    if (table_has_columns(connection, "raw_events", {"registered_by"})) {
        connection.execute("CREATE INDEX IF NOT EXISTS ix_raw_events_registered_by ON raw_events (registered_by) "
                           "WHERE registered_by IS NOT NULL");
    }
}

} // namespace

Migration migration_0027_marking_registrar_index()
{
    return make_migration("0027_marking_registrar_index",
                          "Indexa quién registró cada marcación para buscarlas por el nombre del usuario",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
