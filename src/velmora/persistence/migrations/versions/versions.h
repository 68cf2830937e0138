/*
 * Declares the factories that each return one Migration of the schema, numbered 0001 through 0029
 * without a gap, so that the code running the migrations needs this header alone.
 */
#pragma once

#include "velmora/persistence/migrations/migration.h"

namespace velmora::persistence {

// One factory per schema version, each in its own file.
Migration migration_0001_legacy_schema_baseline();
Migration migration_0002_hybrid_foundation();
Migration migration_0003_sql_identity_settings();
Migration migration_0004_persistent_sessions();
Migration migration_0005_mfa_recovery();
Migration migration_0006_branch_geofences();
Migration migration_0007_device_activation_codes();
Migration migration_0008_control_state_cache();
Migration migration_0009_recovery_grants();
Migration migration_0010_private_online_relay();
Migration migration_0011_geofence_titles();
Migration migration_0012_geofence_addresses();
Migration migration_0013_runtime_architecture();
Migration migration_0014_immutable_adjustments();
Migration migration_0015_append_only_event_guards();
Migration migration_0016_cloud_attendance_queue();
Migration migration_0017_totp_replay_guard();
Migration migration_0018_measured_read_indexes();
Migration migration_0019_control_state_receipt();
Migration migration_0020_covering_marking_index();
Migration migration_0021_phone_marking_time_index();
Migration migration_0022_marking_search_index();
Migration migration_0023_marking_search_hold();
Migration migration_0024_unread_marking_indexes();
Migration migration_0025_declared_marking_indexes();
Migration migration_0026_padded_marking_search();
Migration migration_0027_marking_registrar_index();
Migration migration_0028_valuation_input_marks();
// Its apply step returns at once when login_attempts does not exist, and empties that table when
// users does not. The secure_delete mode read at the start is put back after the deletes, so the
// connection does not stay in the mode this version sets for itself.
Migration migration_0029_unknown_login_names();

} // namespace velmora::persistence
