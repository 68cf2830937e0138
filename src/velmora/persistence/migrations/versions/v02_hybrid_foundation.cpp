#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0002_hybrid_foundation: adds tables installation_identity, attendance_devices, "
    "device_challenges, used_qr_tokens, attendance_events and sync_queue; raw_events gets "
    "source_device_id VARCHAR(100) and external_ref VARCHAR(120) when missing; of raw_events rows "
    "sharing source_device_id and external_ref only the oldest keeps external_ref; unique index "
    "uq_raw_event_device_external_ref on raw_events (source_device_id, external_ref) where both are "
    "not null.";

void apply(Connection& connection)
{
    // Very old files may predate the delivery columns; the unique index needs them.
    add_column_if_missing(connection, "raw_events", "source_device_id", "VARCHAR(100)");
    add_column_if_missing(connection, "raw_events", "external_ref", "VARCHAR(120)");
    // Only the oldest marking of a duplicate delivery keeps its reference; the markings themselves stay.
    connection.execute(R"sql(UPDATE raw_events SET external_ref = NULL WHERE id IN (
    SELECT id FROM (
        SELECT id, ROW_NUMBER() OVER (PARTITION BY source_device_id, external_ref ORDER BY id) AS position
        FROM raw_events
        WHERE source_device_id IS NOT NULL AND external_ref IS NOT NULL)
    WHERE position > 1))sql");
    connection.execute("CREATE UNIQUE INDEX IF NOT EXISTS uq_raw_event_device_external_ref "
                       "ON raw_events (source_device_id, external_ref) "
                       "WHERE source_device_id IS NOT NULL AND external_ref IS NOT NULL");
}

} // namespace

Migration migration_0002_hybrid_foundation()
{
    return make_migration("0002_hybrid_foundation",
                          "Agrega identidad de instalacion, dispositivos y marcaciones moviles",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
