#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0025_declared_marking_indexes: where the tables and columns exist, indexes ix_attendance_events_event_type "
    "(event_type), ix_attendance_events_occurred_at (occurred_at), ix_attendance_events_device_id (device_id) and "
    "ix_attendance_events_branch_id (branch_id) on attendance_events, ix_used_qr_tokens_device_id (device_id) on "
    "used_qr_tokens, and ix_audit_log_action (action) and ix_audit_log_entity_type (entity_type) on audit_log are "
    "created again.";

struct DeclaredIndex
{
    std::string_view table;
    std::string_view column;
    std::string_view sql;
};

constexpr DeclaredIndex kIndexes[] = {
    {"attendance_events",
     "event_type",
     "CREATE INDEX IF NOT EXISTS ix_attendance_events_event_type ON attendance_events (event_type)"},
    {"attendance_events",
     "occurred_at",
     "CREATE INDEX IF NOT EXISTS ix_attendance_events_occurred_at ON attendance_events (occurred_at)"},
    {"attendance_events",
     "device_id",
     "CREATE INDEX IF NOT EXISTS ix_attendance_events_device_id ON attendance_events (device_id)"},
    {"attendance_events",
     "branch_id",
     "CREATE INDEX IF NOT EXISTS ix_attendance_events_branch_id ON attendance_events (branch_id)"},
    {"used_qr_tokens",
     "device_id",
     "CREATE INDEX IF NOT EXISTS ix_used_qr_tokens_device_id ON used_qr_tokens (device_id)"},
    {"audit_log", "action", "CREATE INDEX IF NOT EXISTS ix_audit_log_action ON audit_log (action)"},
    {"audit_log", "entity_type", "CREATE INDEX IF NOT EXISTS ix_audit_log_entity_type ON audit_log (entity_type)"},
};

void apply(Connection& connection)
{
    // The data model declares these columns indexed, and a new file has them: a file that went through 0024 gets
    // them back under the names it had before, so every file carries the same declared schema.
    for (const auto& index : kIndexes) {
        if (table_has_columns(connection, index.table, {index.column})) {
            connection.execute(index.sql);
        }
    }
}

} // namespace

Migration migration_0025_declared_marking_indexes()
{
    return make_migration("0025_declared_marking_indexes",
                          "Restablece los índices declarados de marcaciones móviles, fichas y auditoría",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
