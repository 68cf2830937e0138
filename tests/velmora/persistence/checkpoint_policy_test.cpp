#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/connection_pool.h"

namespace velmora::persistence {
namespace {

constexpr std::uintmax_t kFrameBytes = 4096 + 24;
// Each transaction below dirties at least 4 pages and at most this many.
constexpr int kRowsPerCommit = 40;
constexpr int kPagesPerCommit = 8;

void commit_rows(Connection& connection)
{
    connection.begin();
    for (int row = 0; row < kRowsPerCommit; ++row) {
        connection.execute("INSERT INTO t (b) VALUES (?)", std::string(300, 'x'));
    }
    connection.commit();
}

std::uintmax_t log_frames(const std::filesystem::path& database)
{
    const std::filesystem::path log = database.string() + "-wal";
    return std::filesystem::exists(log) ? std::filesystem::file_size(log) / kFrameBytes : 0;
}

// A commit asks the background checkpointer once the log is long and leaves the log to it, unless the log grew past
// the writer's own limit or nothing answers; held checkpoints leave the log alone however long. The log's file
// never shrinks, so its size is the longest the log has been.
TEST(CheckpointPolicyTest, ACommitLeavesALongLogToTheCheckpointerUpToTheWritersOwnLimit)
{
    struct Case
    {
        const char* name;
        int holds;
        bool background_answers;
        bool signalled;
        std::uintmax_t longest_log_at_most;
        std::uintmax_t longest_log_at_least;
    };
    constexpr int kBackgroundFrom = 40;
    constexpr int kWriterFrom = 200;
    constexpr int kCommits = 150;
    const Case cases[] = {
        // A checkpointer that never gets to it: the writer checkpoints once the log reaches its own limit.
        {"background asked", 0, true, true, kWriterFrom + 2 * kPagesPerCommit + 8, kWriterFrom},
        {"no background", 0, false, true, kBackgroundFrom + 2 * kPagesPerCommit + 8, kBackgroundFrom},
        {"held", 1, true, false, kCommits * 100, kWriterFrom * 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir dir;
        const auto path = dir.path() / "log.db";
        Connection connection(path);
        connection.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
        auto policy = std::make_shared<CheckpointPolicy>();
        policy->holds = c.holds;
        policy->background_from = kBackgroundFrom;
        policy->writer_from = kWriterFrom;
        auto signals = std::make_shared<std::atomic<int>>(0);
        policy->signal_background = [signals, answers = c.background_answers] {
            ++*signals;
            return answers;
        };
        connection.share_checkpoint_policy(policy);
        for (int commit = 0; commit < kCommits; ++commit) {
            commit_rows(connection);
        }
        EXPECT_EQ(*signals > 0, c.signalled);
        EXPECT_LE(log_frames(path), c.longest_log_at_most);
        EXPECT_GE(log_frames(path), c.longest_log_at_least);
    }
}

std::int64_t rows_in_file_alone(const std::filesystem::path& database, const std::filesystem::path& copy)
{
    std::filesystem::copy_file(database, copy);
    Connection connection(copy, OpenMode::READ_ONLY);
    auto rows = connection.query("SELECT count(*) FROM t");
    EXPECT_TRUE(rows.step());
    return rows.column_int64(0);
}

// The pool's checkpointer puts a long log into the file on its own thread; closing the pool stops it, and a
// connection still lent out then checkpoints a long log itself.
TEST(CheckpointPolicyTest, ThePoolsCheckpointerCopiesTheLogAndStopsWithThePool)
{
    const test::TempDir dir;
    const auto path = dir.path() / "pool.db";
    auto pool = ConnectionPool::create(path);
    pool->set_checkpoint_pages(40, 100000);
    auto connection = pool->checkout();
    connection->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, b TEXT)");
    for (int commit = 0; commit < 20; ++commit) {
        commit_rows(*connection);
    }
    ASSERT_TRUE(test::wait_until([&] { return pool->background_checkpoints() > 0; }, std::chrono::seconds(30)));
    // A checkpoint the close interrupts leaves the file consistent only together with its log, so the file is read
    // alone once the checkpointer has nothing left to do.
    ASSERT_TRUE(test::wait_until([&] { return pool->background_checkpointer_idle(); }, std::chrono::seconds(30)));
    pool->close();
    // The commits themselves never checkpoint below 100,000 pages: what the file holds the checkpointer put there.
    EXPECT_GT(rows_in_file_alone(path, dir.path() / "copy.db"), 0);

    const auto before_close_commits = log_frames(path);
    for (int commit = 0; commit < 100; ++commit) {
        commit_rows(*connection);
    }
    EXPECT_LE(log_frames(path), before_close_commits + kPagesPerCommit);
}

} // namespace
} // namespace velmora::persistence
