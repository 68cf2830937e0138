/*
 * Makes raw_events insert-only inside the database itself: the migration passes make_migration a
 * step that installs two triggers, so the rule binds whichever connection writes to the file.
 */
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0015_append_only_event_guards: triggers trg_raw_events_append_only_update and "
    "trg_raw_events_append_only_delete abort every UPDATE and DELETE on raw_events with 'raw_events "
    "are append-only'.";

void apply(Connection& connection)
{
    // The trigger runs once per matched row, so an UPDATE that matches none succeeds. ABORT undoes
    // the whole failing statement but keeps earlier work of the same transaction, which the caller
    // must still commit or roll back.
    connection.execute("CREATE TRIGGER IF NOT EXISTS trg_raw_events_append_only_update BEFORE UPDATE ON raw_events "
                       "BEGIN SELECT RAISE(ABORT, 'raw_events are append-only'); END");
    connection.execute("CREATE TRIGGER IF NOT EXISTS trg_raw_events_append_only_delete BEFORE DELETE ON raw_events "
                       "BEGIN SELECT RAISE(ABORT, 'raw_events are append-only'); END");
}

} // namespace

Migration migration_0015_append_only_event_guards()
{
    return make_migration("0015_append_only_event_guards",
                          "Impide modificar o borrar físicamente marcaciones originales",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
