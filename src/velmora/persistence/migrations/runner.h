#pragma once

#include <string>
#include <vector>

#include "velmora/persistence/migrations/migration.h"

namespace velmora::persistence {

class Connection;
class DatabaseRuntime;

/// Message texts of `MigrationIntegrityError`.
inline constexpr const char* kRegistryNotOrderedMessage = "El registro de migraciones no esta ordenado";
inline constexpr const char* kRegistryDuplicatesMessage = "El registro contiene revisiones duplicadas";

/// One row of "schema_migrations", as stored.
struct AppliedMigration
{
    std::string revision;
    std::string description;
    std::string checksum;
    std::string applied_at; // UTC, "YYYY-MM-DD HH:MM:SS"
};

/// Applies, in one IMMEDIATE transaction on `connection`, every migration of `registry` that the database has not
/// recorded, and records each. Returns the revisions applied by this call, in order (empty when current).
/// Throws MigrationIntegrityError for a registry that is unsorted or holds a revision twice (before the database
/// is touched) and for a recorded revision whose checksum differs; any failure rolls the whole run back.
/// Recorded revisions the registry does not know are ignored.
std::vector<std::string> run_migrations(Connection& connection, const std::vector<Migration>& registry);
/// Same with the program's registry.
std::vector<std::string> run_migrations(Connection& connection);
/// Same on a connection of the runtime.
std::vector<std::string> run_migrations(DatabaseRuntime& runtime);

/// The recorded rows ordered by revision; creates "schema_migrations" (and commits) when it is missing, so the
/// connection must not be inside a transaction.
std::vector<AppliedMigration> get_applied_migrations(Connection& connection);
std::vector<AppliedMigration> get_applied_migrations(DatabaseRuntime& runtime);

} // namespace velmora::persistence
