#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0018_measured_read_indexes: where the columns exist, indexes ix_adjustments_target_raw_event on "
    "adjustments (target_raw_event_id) and ix_adjustments_employee_date on adjustments (employee_id, "
    "work_date).";

void apply(Connection& connection)
{
    // Every day projection lays the corrections of its markings over them, found by the marking they target; and
    // counts the day's pending free adjustments by employee and date.
    if (table_has_columns(connection, "adjustments", {"target_raw_event_id"})) {
        connection.execute(
            "CREATE INDEX IF NOT EXISTS ix_adjustments_target_raw_event ON adjustments (target_raw_event_id)");
    }
    if (table_has_columns(connection, "adjustments", {"employee_id", "work_date"})) {
        connection.execute(
            "CREATE INDEX IF NOT EXISTS ix_adjustments_employee_date ON adjustments (employee_id, work_date)");
    }
}

} // namespace

Migration migration_0018_measured_read_indexes()
{
    return make_migration("0018_measured_read_indexes",
                          "Agrega índices para las correcciones de cada marcación y los ajustes de cada día",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
