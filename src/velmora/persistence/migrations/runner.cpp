/*
 * Brings a database up to a registry: the registry's order is checked, an IMMEDIATE transaction
 * opens, recorded checksums are compared, and each missing version is applied and then recorded.
 * The shorter overloads end in the one that takes a connection and a registry, which owns the
 * transaction. Change and record commit together, so a failed run leaves neither.
 */
#include "velmora/persistence/migrations/runner.h"

#include <algorithm>
#include <map>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

namespace {

constexpr const char* kCreateMigrationTable = R"sql(CREATE TABLE IF NOT EXISTS schema_migrations (
    revision VARCHAR(100) NOT NULL PRIMARY KEY,
    description VARCHAR(255) NOT NULL,
    checksum VARCHAR(64) NOT NULL,
    applied_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL
))sql";

void check_registry(const std::vector<Migration>& registry)
{
    std::vector<std::string> revisions;
    revisions.reserve(registry.size());
    for (const auto& migration : registry) {
        revisions.push_back(migration.revision);
    }
    // Revisions compare as text, so the zero padding matters: "0010" sorts after "0009", while
    // "10" would sort before "9".
    if (!std::is_sorted(revisions.begin(), revisions.end())) {
        throw MigrationIntegrityError(kRegistryNotOrderedMessage);
    }
    // Equal neighbours pass is_sorted, so they need this second test; it compares only neighbours,
    // which is enough once the order is known.
    if (std::adjacent_find(revisions.begin(), revisions.end()) != revisions.end()) {
        throw MigrationIntegrityError(kRegistryDuplicatesMessage);
    }
}

std::vector<std::string> apply_pending(Connection& connection, const std::vector<Migration>& registry)
{
    connection.execute(kCreateMigrationTable);

    // The inner block ends the life of `rows` before any migration runs, since SQLite can refuse
    // schema changes such as DROP TABLE while a SELECT is still open on the connection.
    std::map<std::string, std::string> recorded;
    {
        auto rows = connection.query("SELECT revision, checksum FROM schema_migrations ORDER BY revision");
        while (rows.step()) {
            recorded.emplace(rows.column_text(0), rows.column_text(1));
        }
    }

    std::vector<std::string> applied;
    for (const auto& migration : registry) {
        const auto found = recorded.find(migration.revision);
        if (found != recorded.end()) {
            // A mismatch may surface after earlier versions ran in this same loop; the throw makes
            // the caller roll those back as well.
            if (found->second != migration.checksum) {
                throw MigrationIntegrityError("La migracion aplicada " + migration.revision + " fue modificada");
            }
            continue;
        }
        // An empty function marks a version that is only recorded; calling it would throw
        // std::bad_function_call.
        if (migration.apply) {
            migration.apply(connection);
        }
        connection.execute("INSERT INTO schema_migrations (revision, description, checksum) VALUES (?, ?, ?)",
                           migration.revision,
                           migration.description,
                           migration.checksum);
        applied.push_back(migration.revision);
    }
    return applied;
}

} // namespace

std::vector<std::string> run_migrations(Connection& connection, const std::vector<Migration>& registry)
{
    check_registry(registry);
    // Takes the write lock before the recorded rows are read, so two processes starting together
    // cannot both find the same version missing.
    connection.begin(TransactionMode::IMMEDIATE);
    try {
        auto applied = apply_pending(connection, registry);
        connection.commit();
        return applied;
    } catch (...) {
        connection.rollback_quietly();
        throw;
    }
}

std::vector<std::string> run_migrations(Connection& connection)
{
    return run_migrations(connection, registered_migrations());
}

std::vector<std::string> run_migrations(DatabaseRuntime& runtime)
{
    // The registry is checked before a connection is taken.
    check_registry(registered_migrations());
    // The session must outlive the call, which works on a connection borrowed from it.
    Session session = runtime.session_factory().open();
    return run_migrations(session.connection());
}

std::vector<AppliedMigration> get_applied_migrations(Connection& connection)
{
    connection.begin(TransactionMode::IMMEDIATE);
    try {
        // Created first, so a database that was never migrated yields an empty list instead of a
        // missing-table error.
        connection.execute(kCreateMigrationTable);
        connection.commit();
    } catch (...) {
        connection.rollback_quietly();
        throw;
    }
    std::vector<AppliedMigration> rows;
    auto statement =
        connection.query("SELECT revision, description, checksum, applied_at FROM schema_migrations ORDER BY revision");
    while (statement.step()) {
        rows.push_back(AppliedMigration{
            statement.column_text(0), statement.column_text(1), statement.column_text(2), statement.column_text(3)});
    }
    return rows;
}

std::vector<AppliedMigration> get_applied_migrations(DatabaseRuntime& runtime)
{
    Session session = runtime.session_factory().open();
    return get_applied_migrations(session.connection());
}

} // namespace velmora::persistence
