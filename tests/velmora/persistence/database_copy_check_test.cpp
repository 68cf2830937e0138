#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_backup.h"

namespace velmora::persistence {
namespace {

// A table of a few hundred pages and an index over it.
std::filesystem::path small_database(const std::filesystem::path& folder)
{
    const auto file = folder / "copy.db";
    Connection connection(file);
    connection.execute("CREATE TABLE t (a INTEGER, b TEXT)");
    connection.execute("CREATE INDEX ix_t_a ON t (a)");
    connection.execute("BEGIN");
    for (int row = 0; row < 3000; ++row) {
        connection.execute("INSERT INTO t (a, b) VALUES (?, ?)", row, std::string(200, static_cast<char>('a' + row % 26)));
    }
    connection.execute("COMMIT");
    return file;
}

// The quick check of a copy the program wrote keeps refusing damaged pages; only the index-against-table matching
// is left to the full check of files from outside. A copy in the program's own scratch folder is read memory-mapped
// and must get the same answers.
TEST(DatabaseCopyCheckTest, QuickCheckRefusesDamagedPagesButNotAnIndexMismatch)
{
    struct Case
    {
        const char* name;
        void (*damage)(const std::filesystem::path&);
        DatabaseCopyState full;
        DatabaseCopyState quick;
    };
    const Case cases[] = {
        {"intact", [](const std::filesystem::path&) {}, DatabaseCopyState::VALID, DatabaseCopyState::VALID},
        {"a page overwritten",
         [](const std::filesystem::path& file) {
             std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(40 * 4096 + 8);
             const std::string junk(600, '\x7f');
             out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         DatabaseCopyState::INTEGRITY_FAILED,
         DatabaseCopyState::INTEGRITY_FAILED},
        {"index over another column",
         [](const std::filesystem::path& file) {
             Connection connection(file);
             connection.execute("PRAGMA writable_schema = ON");
             connection.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_t_a ON t (b)' WHERE name = 'ix_t_a'");
         },
         DatabaseCopyState::INTEGRITY_FAILED,
         DatabaseCopyState::VALID},
        {"not a database",
         [](const std::filesystem::path& file) {
             std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         },
         DatabaseCopyState::NOT_SQLITE,
         DatabaseCopyState::NOT_SQLITE},
    };
    for (const auto& c : cases) {
        for (const CopyPlace place : {CopyPlace::OUTSIDE, CopyPlace::OWN_SCRATCH}) {
            SCOPED_TRACE(std::string(c.name) + (place == CopyPlace::OWN_SCRATCH ? ", mapped" : ""));
            test::TempDir folder;
            const auto file = small_database(folder.path());
            c.damage(file);
            EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, place).state, c.full);
            EXPECT_EQ(inspect_database_copy(file, PageCheck::QUICK, place).state, c.quick);
        }
    }
}

// The full check of a copy in the scratch folder runs table by table on several threads: a mismatch in any one table
// of many, whichever thread meets it, fails the copy as the single check does.
TEST(DatabaseCopyCheckTest, FullCheckOnThreadsFindsAMismatchInAnyTable)
{
    for (const char* damaged : {"t01", "t07", "t12"}) {
        SCOPED_TRACE(damaged);
        test::TempDir folder;
        const auto file = small_database(folder.path());
        {
            Connection connection(file);
            connection.execute("BEGIN");
            for (int table = 1; table <= 12; ++table) {
                const std::string name = (table < 10 ? "t0" : "t") + std::to_string(table);
                connection.execute("CREATE TABLE " + name + " (a INTEGER, b TEXT)");
                connection.execute("CREATE INDEX ix_" + name + " ON " + name + " (a)");
                for (int row = 0; row < 50; ++row) {
                    connection.execute("INSERT INTO " + name + " (a, b) VALUES (?, ?)", row, "fila " + std::to_string(row));
                }
            }
            connection.execute("COMMIT");
        }
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state, DatabaseCopyState::VALID);
        {
            Connection connection(file);
            connection.execute("PRAGMA writable_schema = ON");
            connection.execute("UPDATE sqlite_master SET sql = 'CREATE INDEX ix_" + std::string(damaged) + " ON " +
                               damaged + " (b)' WHERE name = 'ix_" + damaged + "'");
        }
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OWN_SCRATCH).state,
                  DatabaseCopyState::INTEGRITY_FAILED);
        EXPECT_EQ(inspect_database_copy(file, PageCheck::FULL, CopyPlace::OUTSIDE).state,
                  DatabaseCopyState::INTEGRITY_FAILED);
    }
}

} // namespace
} // namespace velmora::persistence
