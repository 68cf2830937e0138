#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "test_database.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/connection_pool.h"
#include "velmora/persistence/database_backup.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

// Bytes 18 and 19 of the header: 1 for a rollback journal, 2 for the WAL.
std::string journal_versions(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string header(20, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    return std::to_string(header[18]) + std::to_string(header[19]);
}

std::int64_t rows_in(const std::filesystem::path& file)
{
    Connection connection(file, OpenMode::READ_ONLY);
    auto check = connection.query("PRAGMA integrity_check");
    EXPECT_TRUE(check.step());
    EXPECT_EQ(check.column_text(0), "ok");
    auto rows = connection.query("SELECT count(*) FROM t");
    EXPECT_TRUE(rows.step());
    return rows.column_int64(0);
}

void add_rows(Connection& connection, int count)
{
    connection.execute("BEGIN");
    for (int row = 0; row < count; ++row) {
        connection.execute("INSERT INTO t (b) VALUES (?)", std::string(300, static_cast<char>('a' + row % 26)));
    }
    connection.execute("COMMIT");
}

bool has_companion(const std::filesystem::path& file)
{
    return std::filesystem::exists(file.string() + "-wal") || std::filesystem::exists(file.string() + "-journal");
}

// A copy of the live database is its file's bytes when the log is all in the file, the online backup when a reader
// of an older snapshot keeps the checkpoint from finishing: either way every committed row, one rollback-journal file.
TEST(DatabaseFileCopyTest, LiveCopyHoldsEveryCommittedRowOneFileWithoutLog)
{
    for (const bool reader_holds_old_snapshot : {false, true}) {
        SCOPED_TRACE(reader_holds_old_snapshot ? "a reader holds an older snapshot" : "nobody reads");
        test::TestDatabase database;
        Connection writer(database.database_path(), OpenMode::READ_WRITE);
        writer.execute("PRAGMA wal_autocheckpoint = 0");
        writer.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
        add_rows(writer, 200);
        Connection reader(database.database_path(), OpenMode::READ_ONLY);
        if (reader_holds_old_snapshot) {
            reader.execute("BEGIN");
            auto snapshot = reader.query("SELECT count(*) FROM t");
            ASSERT_TRUE(snapshot.step());
        }
        // Frames the checkpoint cannot put into the file while the reader's snapshot needs the file as it is.
        add_rows(writer, 300);

        const auto target = database.folder() / "copies" / "live.db";
        copy_live_database(database.runtime(), target);
        EXPECT_EQ(rows_in(target), 500);
        EXPECT_EQ(journal_versions(target), "11");
        EXPECT_FALSE(has_companion(target));
        reader.rollback_quietly();
    }
}

// A file from outside is copied into the scratch folder as the database it holds: a lone file by its bytes (a WAL
// header marked for a rollback journal), a file with a log beside it through SQLite, so committed frames are kept.
TEST(DatabaseFileCopyTest, ScratchCopyOfAnOutsideFileKeepsItsCommittedRows)
{
    for (const bool log_beside : {false, true}) {
        SCOPED_TRACE(log_beside ? "a log with committed frames beside it" : "a lone file with a WAL header");
        test::TempDir folder;
        const auto outside = folder.path() / "chosen.db";
        auto writer = std::make_unique<Connection>(outside);
        writer->execute("PRAGMA wal_autocheckpoint = 0");
        writer->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
        add_rows(*writer, 400);
        if (!log_beside) {
            writer.reset();
            ASSERT_FALSE(has_companion(outside));
            ASSERT_EQ(journal_versions(outside), "22");
        }
        const auto scratch = folder.path() / "scratch";
        std::filesystem::create_directories(scratch);
        const auto copy = copy_into_scratch(outside, scratch);
        EXPECT_EQ(journal_versions(copy), "11");
        EXPECT_EQ(rows_in(copy), 400);
        EXPECT_FALSE(has_companion(copy));
        remove_database_files(copy);
    }
}

std::string file_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Staging leaves a copy already at the program's schema exactly as it came (one rollback-journal file, not a byte
// changed), and still brings one that lacks a migration record or a declared table up to date.
TEST(DatabaseFileCopyTest, StagingChangesACopyOnlyWhenItsSchemaIsBehind)
{
    const std::string some_table(declared_tables().back().name);
    const std::string last_revision = registered_migrations().back().revision;
    struct Case
    {
        const char* name;
        std::string damage;
    };
    const Case cases[] = {
        {"at the current schema", ""},
        {"a migration record missing", "DELETE FROM schema_migrations WHERE revision = '" + last_revision + "'"},
        {"a declared table missing", "DROP TABLE \"" + some_table + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestDatabase database;
        const auto copy = database.folder() / "scratch" / "staged.db";
        copy_live_database(database.runtime(), copy);
        if (!c.damage.empty()) {
            Connection(copy, OpenMode::READ_WRITE).execute(c.damage);
        }
        const std::string before = file_bytes(copy);

        stage_copy_for_restore(copy, database.database_path());

        EXPECT_FALSE(has_companion(copy));
        Connection staged(copy, OpenMode::READ_ONLY);
        auto recorded =
            staged.query("SELECT count(*) FROM schema_migrations WHERE revision = ?", last_revision);
        ASSERT_TRUE(recorded.step());
        EXPECT_EQ(recorded.column_int64(0), 1);
        EXPECT_TRUE(table_exists(staged, some_table));
        if (c.damage.empty()) {
            EXPECT_EQ(journal_versions(copy), "11");
            EXPECT_TRUE(file_bytes(copy) == before) << "a current copy was rewritten";
        }
    }
}

// The watch that tells a restore whether its safety copy still is the live database: a commit by another connection
// (the pool's or another process's) counts; reads, a rolled-back write and a checkpoint change nothing.
TEST(DatabaseFileCopyTest, CommitWatchSeesCommitsOnlyOfOtherConnections)
{
    struct Case
    {
        const char* name;
        std::function<void(Connection& other)> act;
        bool committed;
    };
    const std::vector<Case> cases = {
        {"nothing happens", [](Connection&) {}, false},
        {"a read", [](Connection& other) { (void)other.query("SELECT count(*) FROM t").step(); }, false},
        {"a write rolled back",
         [](Connection& other) {
             other.execute("BEGIN IMMEDIATE");
             other.execute("INSERT INTO t (b) VALUES ('x')");
             other.execute("ROLLBACK");
         },
         false},
        {"a checkpoint", [](Connection& other) { (void)other.query("PRAGMA wal_checkpoint(PASSIVE)").step(); }, false},
        {"a commit", [](Connection& other) { add_rows(other, 1); }, true},
        {"a commit, then a checkpoint",
         [](Connection& other) {
             add_rows(other, 1);
             (void)other.query("PRAGMA wal_checkpoint(TRUNCATE)").step();
         },
         true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        test::TempDir folder;
        const auto path = folder.path() / "live.db";
        Connection other(path);
        other.execute("PRAGMA wal_autocheckpoint = 0");
        other.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
        add_rows(other, 50);

        CommitWatch watch(path);
        test_case.act(other);
        EXPECT_EQ(watch.committed_since(), test_case.committed);
        // Asked again, it answers the same.
        EXPECT_EQ(watch.committed_since(), test_case.committed);
    }
}

// What a crash would leave readable at `live`, with its log (`with_log`) or without: the files copied elsewhere, the
// copy of the file alone marked for a rollback journal so that it is read as the file holds it.
std::filesystem::path left_by_crash(const std::filesystem::path& live, const std::string& name, bool with_log)
{
    const auto copy = live.parent_path() / "crash" / name;
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(live, copy);
    if (with_log) {
        std::filesystem::copy_file(live.string() + "-wal", copy.string() + "-wal");
    } else {
        std::fstream file(copy, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(18);
        file.write("\x01\x01", 2);
    }
    return copy;
}

// A restore's write reaches the live file's log before the call returns, so that a crash leaves the restored
// database; the log is copied into the file afterwards by a checkpoint of its own, which waits out a reader of the old
// snapshot.
TEST(DatabaseFileCopyTest, RestoredLogReachesTheFileByItsOwnCheckpoint)
{
    test::TestDatabase database;
    auto& runtime = database.runtime();
    const auto live = database.database_path();
    {
        auto connection = runtime.engine()->checkout();
        connection->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
        add_rows(*connection, 10);
        (void)connection->query("PRAGMA wal_checkpoint(TRUNCATE)").step();
    }
    const auto staged = database.folder() / "staged.db";
    {
        Connection writer(staged);
        writer.execute("PRAGMA journal_mode = DELETE");
        writer.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
        add_rows(writer, 3000);
    }
    {
        Connection reader(live, OpenMode::READ_ONLY);
        reader.execute("BEGIN");
        ASSERT_TRUE(reader.query("SELECT count(*) FROM t").step());
        write_into_live_database(staged, runtime);
        EXPECT_EQ(rows_in(left_by_crash(live, "file-alone.db", false)), 10);
        EXPECT_EQ(rows_in(left_by_crash(live, "file-and-log.db", true)), 3000);
        reader.rollback_quietly();
    }
    runtime.wait_for_checkpoint();
    EXPECT_EQ(rows_in(left_by_crash(live, "checkpointed.db", false)), 3000);
}

// While checkpoints are deferred, no commit of the runtime's connections copies the log into the file, however long
// the log; the deferred checkpoint does when it is let go, and a long log is checkpointed again after (by the pool's
// checkpointer, which the commit asks).
TEST(DatabaseFileCopyTest, DeferredCheckpointLeavesTheLogToItself)
{
    test::TestDatabase database;
    auto& runtime = database.runtime();
    const auto live = database.database_path();
    auto connection = runtime.engine()->checkout();
    connection->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
    (void)connection->query("PRAGMA wal_checkpoint(TRUNCATE)").step();
    // Each more pages than SQLite's automatic checkpoint lets a log hold.
    {
        const DeferredCheckpoint deferred = runtime.defer_checkpoints();
        add_rows(*connection, 15000);
        EXPECT_EQ(rows_in(left_by_crash(live, "deferred.db", false)), 0);
    }
    runtime.wait_for_checkpoint();
    EXPECT_EQ(rows_in(left_by_crash(live, "checkpointed.db", false)), 15000);
    const auto before = runtime.engine()->background_checkpoints();
    add_rows(*connection, 15000);
    // The pool's checkpointer finishes a checkpoint after the `before`-th, within a generous ceiling.
    ASSERT_TRUE(test::wait_until([&] { return runtime.engine()->background_checkpoints() > before; },
                                 std::chrono::seconds(30)));
    EXPECT_EQ(rows_in(left_by_crash(live, "after.db", false)), 30000);
}

} // namespace
} // namespace velmora::persistence
