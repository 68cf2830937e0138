/*
 * Brings older databases to the first recorded version by adding missing columns to three existing
 * tables and replacing blank values with defaults. Each column is added before the UPDATE that
 * names it. The steps can be repeated: where columns and values are already in place, the adds are
 * skipped and the updates match no row.
 */
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0001_legacy_schema_baseline: users gets permissions_json TEXT NOT NULL DEFAULT '{}' and blank "
    "values become '{}'; employees gets schedule_free_workdays_per_week INTEGER, observed_sunday_mode "
    "TEXT NOT NULL DEFAULT 'dynamic', observed_sunday_fixed_weekday INTEGER, photo_data TEXT, "
    "document_type TEXT NOT NULL DEFAULT 'GEN', employment_starts_on DATE and employment_ends_on "
    "DATE; blank document_type becomes 'GEN', blank observed_sunday_mode becomes 'dynamic' and fixed "
    "mode without weekday gets 6; employee_schedule_assignments gets observed_sunday_weekday INTEGER "
    "NOT NULL DEFAULT 6 and null values become 6.";

void apply(Connection& connection)
{
    // SQLite adds a NOT NULL column only with a non-null default, which existing rows then show at
    // once. The UPDATE therefore matters for a column that was there before.
    add_column_if_missing(connection, "users", "permissions_json", "TEXT NOT NULL DEFAULT '{}'");
    // Plain TRIM strips only spaces; the character list adds tab, line feed and carriage return,
    // so a lone tab counts as blank. NULL needs its own test because TRIM of NULL is NULL, which
    // never equals ''.
    connection.execute("UPDATE users SET permissions_json = '{}' "
                       "WHERE permissions_json IS NULL OR TRIM(permissions_json, char(32, 9, 10, 13)) = ''");

    // Nullable and without a default, so existing employees read NULL here.
    add_column_if_missing(connection, "employees", "schedule_free_workdays_per_week", "INTEGER");
    add_column_if_missing(connection, "employees", "observed_sunday_mode", "TEXT NOT NULL DEFAULT 'dynamic'");
    add_column_if_missing(connection, "employees", "observed_sunday_fixed_weekday", "INTEGER");
    add_column_if_missing(connection, "employees", "photo_data", "TEXT");
    add_column_if_missing(connection, "employees", "document_type", "TEXT NOT NULL DEFAULT 'GEN'");
    add_column_if_missing(connection, "employees", "employment_starts_on", "DATE");
    add_column_if_missing(connection, "employees", "employment_ends_on", "DATE");
    connection.execute("UPDATE employees SET document_type = 'GEN' "
                       "WHERE document_type IS NULL OR TRIM(document_type, char(32, 9, 10, 13)) = ''");
    connection.execute("UPDATE employees SET observed_sunday_mode = 'dynamic' "
                       "WHERE observed_sunday_mode IS NULL OR TRIM(observed_sunday_mode, char(32, 9, 10, 13)) = ''");
    // Only 'fixed' rows without a weekday change: 'fixed' with NULL becomes 6, 'fixed' with 2
    // keeps 2, and 'dynamic' keeps its NULL.
    connection.execute("UPDATE employees SET observed_sunday_fixed_weekday = 6 "
                       "WHERE observed_sunday_mode = 'fixed' AND observed_sunday_fixed_weekday IS NULL");

    add_column_if_missing(
        connection, "employee_schedule_assignments", "observed_sunday_weekday", "INTEGER NOT NULL DEFAULT 6");
    connection.execute("UPDATE employee_schedule_assignments SET observed_sunday_weekday = 6 "
                       "WHERE observed_sunday_weekday IS NULL");
}

} // namespace

// The runner looks versions up by this revision text, so renaming it would make the version run
// again on databases that recorded the old name.
Migration migration_0001_legacy_schema_baseline()
{
    return make_migration(
        "0001_legacy_schema_baseline", "Versiona las actualizaciones de esquema heredadas", kSignature, &apply);
}

} // namespace velmora::persistence
