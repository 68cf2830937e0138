#include <string>
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"
#include "velmora/persistence/repositories/raw_event_search.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0023_marking_search_hold: where raw_event_search exists, table raw_event_search_hold (after_id INTEGER NOT "
    "NULL) is added and trigger trg_raw_events_search_insert is recreated to index each inserted raw_events row "
    "only while raw_event_search_hold has no row; the values it indexes are those of 0022.";

void apply(Connection& connection)
{
    // FTS5 writes its pending terms out as a new segment at every savepoint once the index is part of the
    // transaction, so a batch that stores each marking in a savepoint of its own wrote and merged one tiny segment
    // per marking. While a writer holds a row in the hold table, the trigger leaves the index alone and that writer
    // indexes every marking it stored with one statement before it commits. The hold lives in the main schema
    // because a trigger cannot read temporary tables; a rollback takes the row away with the markings.
    if (!table_exists(connection, "raw_event_search")) {
        return;
    }
    connection.execute("CREATE TABLE IF NOT EXISTS raw_event_search_hold (after_id INTEGER NOT NULL)");
    connection.execute("DROP TRIGGER IF EXISTS trg_raw_events_search_insert");
    connection.execute("CREATE TRIGGER trg_raw_events_search_insert AFTER INSERT ON raw_events "
                       "WHEN NOT EXISTS (SELECT 1 FROM raw_event_search_hold) BEGIN "
                       "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) VALUES "
                       "(new.id, " +
                       marking_search_unpadded_values("new.") + "); END");
}

} // namespace

Migration migration_0023_marking_search_hold()
{
    return make_migration("0023_marking_search_hold",
                          "Deja que un lote de marcaciones llene el índice de búsqueda una sola vez",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
