#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0021_phone_marking_time_index: where the columns exist, ix_attendance_events_employee_id on attendance_events "
    "(employee_id) is replaced by ix_attendance_events_employee_time on attendance_events (employee_id, "
    "occurred_at).";

void apply(Connection& connection)
{
    // An employee's latest phone marking is read by time: with the time in the index it is one seek instead of
    // sorting every phone marking of the employee. The index still serves every read by employee alone.
    if (table_has_columns(connection, "attendance_events", {"employee_id", "occurred_at"})) {
        connection.execute("DROP INDEX IF EXISTS ix_attendance_events_employee_id");
        connection.execute("CREATE INDEX IF NOT EXISTS ix_attendance_events_employee_time ON attendance_events "
                           "(employee_id, occurred_at)");
    }
}

} // namespace

Migration migration_0021_phone_marking_time_index()
{
    return make_migration("0021_phone_marking_time_index",
                          "Ordena por hora las marcaciones móviles de cada empleado",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
