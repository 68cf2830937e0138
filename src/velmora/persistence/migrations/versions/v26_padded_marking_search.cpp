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
    "0026_padded_marking_search: where raw_event_search and raw_event_search_hold exist, the index is emptied and "
    "filled again from every raw_events row with each of its four values followed by two char(1) markers, "
    "raw_event_search_hold is emptied and trigger trg_raw_events_search_insert is recreated to index the same padded "
    "values while raw_event_search_hold has no row.";

void apply(Connection& connection)
{
    // A search of one or two characters has no trigram of its own, so without the padding it could only read every
    // marking. With two markers after each value, every one- or two-character piece of a value begins one of its
    // trigrams: the terms of the index that begin with the piece lead to every candidate. The trigrams a longer
    // search asks for are the same as before, so its candidates do not change.
    if (!table_exists(connection, "raw_event_search") || !table_exists(connection, "raw_event_search_hold")) {
        return;
    }
    connection.execute("DROP TRIGGER IF EXISTS trg_raw_events_search_insert");
    connection.execute("INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')");
    // Every marking is indexed below, so a hold left behind has nothing more to keep.
    connection.execute("DELETE FROM raw_event_search_hold");
    connection.execute(marking_search_fill_sql());
    connection.execute(marking_search_trigger_sql());
}

} // namespace

Migration migration_0026_padded_marking_search()
{
    return make_migration("0026_padded_marking_search",
                          "Permite buscar marcaciones por uno o dos caracteres con el índice de búsqueda",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
