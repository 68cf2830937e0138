/*
 * Gathers the records built by the version modules into the one list that the runner walks from
 * front to back. List order is execution order, and it has to agree with the text order of the
 * revisions, or the runner rejects the registry before it touches the database.
 */
#include "velmora/persistence/migrations/registry.h"

#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

const std::vector<Migration>& registered_migrations()
{
    // Built once, on the first call, and shared by later ones. A new version belongs at the end:
    // an entry put in the middle would still run on a database that already recorded the versions
    // after it.
    static const std::vector<Migration> kMigrations = {
        migration_0001_legacy_schema_baseline(),
        migration_0002_hybrid_foundation(),
        migration_0003_sql_identity_settings(),
        migration_0004_persistent_sessions(),
        migration_0005_mfa_recovery(),
        migration_0006_branch_geofences(),
        migration_0007_device_activation_codes(),
        migration_0008_control_state_cache(),
        migration_0009_recovery_grants(),
        migration_0010_private_online_relay(),
        migration_0011_geofence_titles(),
        migration_0012_geofence_addresses(),
        migration_0013_runtime_architecture(),
        migration_0014_immutable_adjustments(),
        migration_0015_append_only_event_guards(),
        migration_0016_cloud_attendance_queue(),
        migration_0017_totp_replay_guard(),
        migration_0018_measured_read_indexes(),
        migration_0019_control_state_receipt(),
        migration_0020_covering_marking_index(),
        migration_0021_phone_marking_time_index(),
        migration_0022_marking_search_index(),
        migration_0023_marking_search_hold(),
        migration_0024_unread_marking_indexes(),
        migration_0025_declared_marking_indexes(),
        migration_0026_padded_marking_search(),
        migration_0027_marking_registrar_index(),
        migration_0028_valuation_input_marks(),
        migration_0029_unknown_login_names(),
    };
    return kMigrations;
}

} // namespace velmora::persistence
