#include <string>
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0024_unread_marking_indexes: indexes ix_attendance_events_event_type, ix_attendance_events_occurred_at, "
    "ix_attendance_events_device_id, ix_attendance_events_branch_id, ix_used_qr_tokens_device_id, "
    "ix_audit_log_action and ix_audit_log_entity_type are dropped where they exist.";

void apply(Connection& connection)
{
    // No statement of the program reads through these, and every marking, token and audit row paid a page of each
    // at its commit. The columns reference no table, so no parent's delete or update looks them up either.
    for (const char* index : {"ix_attendance_events_event_type",
                              "ix_attendance_events_occurred_at",
                              "ix_attendance_events_device_id",
                              "ix_attendance_events_branch_id",
                              "ix_used_qr_tokens_device_id",
                              "ix_audit_log_action",
                              "ix_audit_log_entity_type"}) {
        connection.execute(std::string("DROP INDEX IF EXISTS ") + index);
    }
}

} // namespace

Migration migration_0024_unread_marking_indexes()
{
    return make_migration("0024_unread_marking_indexes",
                          "Deja de mantener índices de marcaciones, fichas y auditoría que ninguna consulta lee",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
