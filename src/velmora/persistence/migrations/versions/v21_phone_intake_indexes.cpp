#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0021_phone_intake_indexes: where the columns exist, indexes ix_attendance_events_event_type, "
    "ix_attendance_events_occurred_at, ix_attendance_events_device_id, ix_attendance_events_branch_id, "
    "ix_used_qr_tokens_device_id, ix_audit_log_action and ix_audit_log_entity_type are dropped, and "
    "ix_attendance_events_employee_id on attendance_events (employee_id) is replaced by "
    "ix_attendance_events_employee_time on attendance_events (employee_id, occurred_at).";

void apply(Connection& connection)
{
    // Every phone marking and every audit row wrote an entry into each of these indexes, and no query reads them:
    // phone markings are found by event id, token, row id and employee; spent tokens by token and employee; audit
    // rows are listed by time and filtered by normalised text, which no index serves.
    for (const char* unused : {"ix_attendance_events_event_type",
                               "ix_attendance_events_occurred_at",
                               "ix_attendance_events_device_id",
                               "ix_attendance_events_branch_id",
                               "ix_used_qr_tokens_device_id",
                               "ix_audit_log_action",
                               "ix_audit_log_entity_type"}) {
        connection.execute(std::string("DROP INDEX IF EXISTS ") + unused);
    }
    // An employee's latest phone marking is read by time: with the time in the index it is one seek instead of
    // sorting every phone marking of the employee. The index still serves every read by employee alone.
    if (table_has_columns(connection, "attendance_events", {"employee_id", "occurred_at"})) {
        connection.execute("DROP INDEX IF EXISTS ix_attendance_events_employee_id");
        connection.execute("CREATE INDEX IF NOT EXISTS ix_attendance_events_employee_time ON attendance_events "
                           "(employee_id, occurred_at)");
    }
}

} // namespace

Migration migration_0021_phone_intake_indexes()
{
    return make_migration("0021_phone_intake_indexes",
                          "Quita índices que ninguna consulta usa y ordena por hora las marcaciones móviles de cada "
                          "empleado",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
