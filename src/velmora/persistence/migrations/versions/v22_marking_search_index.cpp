#include <string>
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"
#include "velmora/persistence/repositories/raw_event_search.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0022_marking_search_index: where the columns exist, a contentless FTS5 table raw_event_search (observation, "
    "event_type, method, event_time; trigram tokens, detail none, no column sizes) holds the search-normalised "
    "values of every raw_events row under its id, filled from the rows on file and, for every later insert, by "
    "trigger trg_raw_events_search_insert.";

void apply(Connection& connection)
{
    // The markings list searches the markings' own texts as substrings. Trigrams find the candidates of a search
    // through the index instead of normalising every marking on file; the list then checks each candidate against
    // the search as before, so the index only has to hold every trigram a match could need. Markings never change
    // or go away (0015), so an insert trigger keeps it complete whichever writer stores them.
    if (!table_has_columns(connection, "raw_events", {"id", "observation", "event_type", "method", "event_time"})) {
        return;
    }
    // Appended rather than added: GCC 12 takes `std::string(...) + text` here for an overflow (-Warray-bounds).
    std::string create = "CREATE VIRTUAL TABLE IF NOT EXISTS ";
    create += kMarkingSearchIndexDeclaration;
    connection.execute(create);
    connection.execute("INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) SELECT id, " +
                       marking_search_unpadded_values("") + " FROM raw_events ORDER BY id");
    connection.execute("CREATE TRIGGER IF NOT EXISTS trg_raw_events_search_insert AFTER INSERT ON raw_events BEGIN "
                       "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) VALUES "
                       "(new.id, " +
                       marking_search_unpadded_values("new.") + "); END");
}

} // namespace

Migration migration_0022_marking_search_index()
{
    return make_migration("0022_marking_search_index",
                          "Indexa el texto de las marcaciones para buscarlas sin recorrer la tabla",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
