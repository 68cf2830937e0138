#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/schema.h"
#include "velmora/support/atomic_file.h"

namespace velmora::persistence {
namespace {

constexpr const char* kRevision = "0029_unknown_login_names";

// Rows an older version kept under every name typed at the sign-in, a password typed in the name field among them:
// after the upgrade the names that are no account are gone, from the rows and from the bytes of the file, and the
// accounts keep their counts and locks.
TEST(UnknownLoginNamesMigrationTest, AnUpgradeForgetsTheNamesThatAreNoAccount)
{
    test::TempDir dir;
    const auto file = dir.path() / "attendance.db";
    const std::string secret = "mi-clave-secreta-2026";
    {
        Connection connection(file);
        create_declared_tables(connection);
        const auto& all = registered_migrations();
        const auto own =
            std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.revision == kRevision; });
        run_migrations(connection, std::vector<Migration>(all.begin(), own));
        connection.execute_script(
            "INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active) VALUES "
            "(1, 'ana', 'Ana', 'x', 'SUPERVISOR', '{}', 1), (2, 'Marta', 'Marta', 'x', 'OPERADOR', '{}', 0)");
        // Counted as the older version counted: one write per failure, the lock from the fifth on.
        for (const std::string& name : std::vector<std::string>{"ana", secret, "marta", "otro.nombre"}) {
            for (int failure = 1; failure <= 6; ++failure) {
                const auto locked_until =
                    failure >= 5 ? std::optional<std::string>("2026-01-05 10:00:30.000000") : std::nullopt;
                connection.execute("INSERT INTO login_attempts (username, failure_count, locked_until, updated_at) "
                                   "VALUES (?, ?, ?, '2026-01-05 10:00:00.000000') ON CONFLICT (username) DO UPDATE "
                                   "SET failure_count = excluded.failure_count, locked_until = excluded.locked_until, "
                                   "updated_at = excluded.updated_at",
                                   name,
                                   failure,
                                   locked_until);
            }
        }
    }

    DatabaseRuntime runtime("sqlite:///" + file.string(), install_schema);
    runtime.start();
    runtime.create_schema();
    {
        Connection connection(file);
        auto rows = connection.query("SELECT group_concat(username || ':' || failure_count || ':' || "
                                     "ifnull(locked_until, '-'), ' ') FROM (SELECT * FROM login_attempts "
                                     "ORDER BY username)");
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.column_text(0), "ana:6:2026-01-05 10:00:30.000000 marta:6:2026-01-05 10:00:30.000000");
    }
    runtime.close();

    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::filesystem::path part = file;
        part += suffix;
        SCOPED_TRACE(part.filename().string());
        if (std::filesystem::exists(part)) {
            const std::string bytes = support::read_file_bytes(part);
            EXPECT_EQ(bytes.find(secret), std::string::npos);
            EXPECT_EQ(bytes.find("otro.nombre"), std::string::npos);
        }
    }
}

} // namespace
} // namespace velmora::persistence
