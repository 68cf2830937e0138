/*
 * Checks that the live database keeps its write-ahead log and its markings when another process
 * opens and closes it after a backup or restore. The one test runs once per entry of a table of
 * operations, each given the same plain copy and encrypted bundle. It then writes more, takes
 * another backup, lets the other process in again and reopens the database through a new runtime,
 * comparing the marking count with what was stored.
 */
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_fixture.h"
#include "raw_marking_seed.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_runtime.h"

namespace velmora::test {
namespace {

constexpr const char* kPassword = "una clave de respaldo larga";

// One way the program copies or rewrites its live database, given a plain copy and a bundle taken earlier.
struct LivePath
{
    // Also becomes the test's name suffix, so it must be unique and hold only letters and digits.
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; all
    // they need arrives as arguments.
    void (*run)(application::BackupService& service,
                const std::filesystem::path& copy,
                const std::filesystem::path& bundle,
                std::int64_t user);
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const LivePath& path, std::ostream* out)
{
    *out << path.name;
}

const LivePath kPaths[] = {
    {"PlainBackup",
     [](application::BackupService& service, const std::filesystem::path&, const std::filesystem::path&, std::int64_t user) {
         (void)service.create_backup(std::nullopt, false, user);
     }},
    {"EncryptedBackup",
     [](application::BackupService& service, const std::filesystem::path&, const std::filesystem::path&, std::int64_t user) {
         (void)service.create_encrypted_backup(kPassword, std::nullopt, user);
     }},
    {"RestoreOfACopy",
     [](application::BackupService& service,
        const std::filesystem::path& copy,
        const std::filesystem::path&,
        std::int64_t user) { service.restore_from_backup(copy, user); }},
    {"RestoreOfABundle",
     [](application::BackupService& service,
        const std::filesystem::path&,
        const std::filesystem::path& bundle,
        std::int64_t user) { service.restore_from_encrypted_backup(bundle, kPassword, user); }},
};

class BackupLiveLogTest
    : public BackupServiceFixture
    , public ::testing::WithParamInterface<LivePath>
{
protected:
    // The index counts minutes from 06:00, so 100 gives 07:40 and, being even, a check-in. Callers
    // pass ranges that do not overlap, which keeps the times distinct; an index of 1080 would
    // reach hour 24.
    void add_markings(std::int64_t employee, int first, int count)
    {
        for (int index = first; index < first + count; ++index) {
            (void)seed_raw_marking(m_factory,
                                   employee,
                                   domain::make_date_time(2026, 3, 2, 6 + index / 60, index % 60),
                                   index % 2 == 0 ? domain::EventType::CHECK_IN : domain::EventType::CHECK_OUT);
        }
    }

    static std::int64_t markings_in(const std::filesystem::path& database)
    {
        persistence::Connection connection(database, persistence::OpenMode::READ_ONLY);
        auto rows = connection.query("SELECT count(*) FROM raw_events");
        EXPECT_TRUE(rows.step());
        return rows.column_int64(0);
    }

    // Another process opens the database, reads and closes it, as the kiosk worker, the supervisor's health check, the
    // updater or a person's sqlite3 do. The last connection to close takes the log away, so one that finds no lock of
    // this process on the file believes it is the last.
    void open_and_close_elsewhere()
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child goes straight to exec, so it never uses the SQLite connections copied by the
        // fork. `_exit` is reached only if exec fails, and it ends the child without running the
        // test process's exit handlers; the 127 then fails the status check below.
        if (child == 0) {
            ::execl(VELMORA_BACKUP_PROBE_HELPER,
                    VELMORA_BACKUP_PROBE_HELPER,
                    m_db.database_path().c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        // Waiting here ensures that the other process has closed the database before the caller
        // looks at the log.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    bool log_in_place() const
    {
        const std::string live = m_db.database_path().string();
        return std::filesystem::exists(live + "-wal") && std::filesystem::exists(live + "-shm");
    }
};

TEST_P(BackupLiveLogTest, AnotherProcessClosingTheDatabaseAfterwardsLeavesTheLogAndEveryMarking)
{
    const std::int64_t employee = add_employee("E-1");
    add_markings(employee, 0, 30);
    m_clock->advance(std::chrono::seconds(1));
    const auto copy = m_service->create_backup(std::nullopt, false, m_user_id);
    m_clock->advance(std::chrono::seconds(1));
    const auto bundle = m_service->create_encrypted_backup(kPassword, std::nullopt, m_user_id);
    // Stored after both copies were taken, so a restore visibly goes back: the copies hold 30
    // markings, the live database 40.
    add_markings(employee, 30, 10);
    m_clock->advance(std::chrono::seconds(1));

    GetParam().run(*m_service, copy, bundle, m_user_id);
    // Counted after the operation because the right number depends on it: 40 after a backup, 30
    // after a restore.
    std::int64_t acknowledged = count("raw_events");

    open_and_close_elsewhere();
    EXPECT_TRUE(log_in_place()) << "another process took the live log away";

    // The program goes on writing: its next backup and a restart keep every marking it has acknowledged.
    add_markings(employee, 100, 25);
    // The total becomes 65 after a backup or 55 after a restore, and both the next copy and the
    // reopened database must match it.
    acknowledged += 25;
    m_clock->advance(std::chrono::seconds(1));
    const auto next = m_service->create_backup(std::nullopt, false, m_user_id);
    EXPECT_EQ(markings_in(next), acknowledged);
    open_and_close_elsewhere();
    EXPECT_TRUE(log_in_place());

    // The order matters: the restore's checkpoint finishes first, then the service goes, then the
    // runtime it refers to closes, and only then does a new runtime open the file.
    m_service->wait_for_restore_checkpoint();
    m_service.reset();
    m_db.runtime().close();
    persistence::DatabaseRuntime restarted("sqlite:///" + m_db.database_path().string());
    restarted.start();
    EXPECT_EQ(count_rows(restarted.session_factory(), "raw_events"), acknowledged);
    {
        // The block ends the query and its session before the runtime is closed.
        auto session = restarted.session_factory().open();
        auto check = session.query("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.column_text(0), "ok");
    }
    restarted.close();
}

INSTANTIATE_TEST_SUITE_P(EveryBackupAndRestore,
                         BackupLiveLogTest,
                         ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<LivePath>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora::test
