/*
 * Lets an attendance device carry a relay route that no other device shares, by adding a nullable
 * column and then a unique index over it.
 */
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0016_cloud_attendance_queue: attendance_devices gets relay_route_id VARCHAR(160) with unique "
    "index uq_attendance_device_relay_route where relay_route_id is not null.";

void apply(Connection& connection)
{
    // Must run before the index, which names this column. Rows already there get NULL, so they
    // cannot collide when the index is built.
    add_column_if_missing(connection, "attendance_devices", "relay_route_id", "VARCHAR(160)");
    // A second device given route 'r1' is refused, while many devices may stay NULL and take no
    // index entry.
    connection.execute("CREATE UNIQUE INDEX IF NOT EXISTS uq_attendance_device_relay_route "
                       "ON attendance_devices (relay_route_id) WHERE relay_route_id IS NOT NULL");
}

} // namespace

Migration migration_0016_cloud_attendance_queue()
{
    return make_migration(
        "0016_cloud_attendance_queue", "Vincula de forma opaca dispositivo local y ruta relay", kSignature, &apply);
}

} // namespace velmora::persistence
