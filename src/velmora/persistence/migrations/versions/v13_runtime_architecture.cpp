/*
 * Extends sync_queue with delivery columns and a unique key, then adds read indexes to four other
 * tables. The queue part is strict: a failing step aborts the migration run. The index part is
 * lenient: a table that lacks the needed columns is passed over, and the version is still
 * recorded.
 */
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0013_runtime_architecture: sync_queue gets idempotency_key VARCHAR(140), last_error_code "
    "VARCHAR(120), confirmed_at DATETIME and quarantined_at DATETIME; empty idempotency_key becomes "
    "queue_id; unique index uq_sync_queue_idempotency_key on sync_queue (idempotency_key); where the "
    "columns exist, indexes ix_raw_events_employee_time on raw_events (employee_id, event_time), "
    "ix_employee_schedule_assignment_range on employee_schedule_assignments (employee_id, starts_on, "
    "ends_on), ix_employee_leave_period_range on employee_leave_periods (employee_id, starts_on, "
    "ends_on) and ix_audit_log_created_actor on audit_log (created_at, actor_user_id).";

void apply(Connection& connection)
{
    add_column_if_missing(connection, "sync_queue", "idempotency_key", "VARCHAR(140)");
    add_column_if_missing(connection, "sync_queue", "last_error_code", "VARCHAR(120)");
    add_column_if_missing(connection, "sync_queue", "confirmed_at", "DATETIME");
    add_column_if_missing(connection, "sync_queue", "quarantined_at", "DATETIME");
    // Has to come before the unique index: two rows holding '' would collide and make its creation
    // fail. Filled from queue_id, they differ as long as their queue_id values do. Only NULL and
    // '' are replaced, so a key made of spaces stays.
    connection.execute("UPDATE sync_queue SET idempotency_key = queue_id "
                       "WHERE idempotency_key IS NULL OR idempotency_key = ''");
    // SQLite treats NULLs as distinct in a unique index, so several rows without a key could still
    // coexist later.
    connection.execute(
        "CREATE UNIQUE INDEX IF NOT EXISTS uq_sync_queue_idempotency_key ON sync_queue (idempotency_key)");

    // Creating an index on a missing table or column is an error that would roll back the whole
    // run, hence the test before each one.
    if (table_has_columns(connection, "raw_events", {"employee_id", "event_time"})) {
        connection.execute(
            "CREATE INDEX IF NOT EXISTS ix_raw_events_employee_time ON raw_events (employee_id, event_time)");
    }
    // The equality column comes first and the dates after it, so a search for one employee can
    // narrow by starts_on inside that employee's entries.
    if (table_has_columns(connection, "employee_schedule_assignments", {"employee_id", "starts_on", "ends_on"})) {
        connection.execute("CREATE INDEX IF NOT EXISTS ix_employee_schedule_assignment_range "
                           "ON employee_schedule_assignments (employee_id, starts_on, ends_on)");
    }
    if (table_has_columns(connection, "employee_leave_periods", {"employee_id", "starts_on", "ends_on"})) {
        connection.execute("CREATE INDEX IF NOT EXISTS ix_employee_leave_period_range "
                           "ON employee_leave_periods (employee_id, starts_on, ends_on)");
    }
    // created_at leads, so the index helps searches by time; one by actor alone has no leading
    // column to seek on.
    if (table_has_columns(connection, "audit_log", {"created_at", "actor_user_id"})) {
        connection.execute(
            "CREATE INDEX IF NOT EXISTS ix_audit_log_created_actor ON audit_log (created_at, actor_user_id)");
    }
}

} // namespace

Migration migration_0013_runtime_architecture()
{
    return make_migration(
        "0013_runtime_architecture", "Agrega índices medidos y fortalece la outbox local", kSignature, &apply);
}

} // namespace velmora::persistence
