#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0020_covering_marking_index: where the columns exist, index ix_raw_events_employee_time on raw_events "
    "(employee_id, event_time) is replaced by one of the same name on raw_events (employee_id, event_time, "
    "event_type, method, observation).";

void apply(Connection& connection)
{
    // The projection, the sequence check and the valuation read an employee's markings by time and use only these
    // columns: with them in the index the reads never reach the table, whose rows are stored in the order markings
    // arrive, each employee's scattered among everyone else's. Replacing the narrower index keeps one index entry
    // per marking written.
    if (table_has_columns(
            connection, "raw_events", {"employee_id", "event_time", "event_type", "method", "observation"})) {
        connection.execute("DROP INDEX IF EXISTS ix_raw_events_employee_time");
        connection.execute("CREATE INDEX ix_raw_events_employee_time ON raw_events "
                           "(employee_id, event_time, event_type, method, observation)");
    }
}

} // namespace

Migration migration_0020_covering_marking_index()
{
    return make_migration("0020_covering_marking_index",
                          "Amplía el índice de marcaciones por empleado y hora para leerlas sin tocar la tabla",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
