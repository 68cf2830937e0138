#include "velmora/persistence/database_runtime.h"

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::persistence {
namespace {

std::string url_for(const std::filesystem::path& path)
{
    return "sqlite:///" + path.string();
}

std::int64_t count_rows(DatabaseRuntime& runtime, const char* table)
{
    return runtime.session_factory().read([&](Session& session) {
        auto statement = session.query("SELECT count(*) FROM " + std::string(table));
        statement.step();
        return statement.column_int64(0);
    });
}

class DatabaseRuntimeTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    DatabaseRuntime m_runtime{url_for(m_dir.path() / "attendance.db")};
};

TEST_F(DatabaseRuntimeTest, UseOutsideTheStartedStateIsRefusedWithTheLifecycleMessage)
{
    const auto expect_refused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(m_runtime.started());
        try {
            (void)m_runtime.session_factory();
            FAIL() << "session factory handed out";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "El ciclo de vida de la base de datos no ha iniciado");
        }
        EXPECT_THROW((void)m_runtime.engine(), std::runtime_error);
        EXPECT_THROW(m_runtime.create_schema(), std::runtime_error);
    };
    expect_refused("before start");
    EXPECT_EQ(m_runtime.state(), DatabaseRuntimeState::NOT_STARTED);

    auto& same = m_runtime.start();
    EXPECT_EQ(&same, &m_runtime);
    const auto engine = m_runtime.engine();
    m_runtime.start();
    EXPECT_EQ(m_runtime.engine(), engine);
    EXPECT_EQ(m_runtime.state(), DatabaseRuntimeState::STARTED);
    const SessionFactory kept = m_runtime.session_factory();

    m_runtime.close();
    m_runtime.close();
    expect_refused("after close");
    EXPECT_EQ(m_runtime.state(), DatabaseRuntimeState::CLOSED);
    // A factory kept by a repository stops working with the runtime.
    try {
        (void)kept.open();
        FAIL() << "closed pool lent a connection";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "El ciclo de vida de la base de datos no ha iniciado");
    }

    m_runtime.start();
    EXPECT_TRUE(m_runtime.started());
}

TEST_F(DatabaseRuntimeTest, CountersFollowCheckoutsAndNeverGoBelowZero)
{
    m_runtime.start();
    const auto base_total = m_runtime.metrics_snapshot().at("connection_checkouts_total");
    const auto factory = m_runtime.session_factory();
    {
        Session first = factory.open();
        Session second = factory.open();
        Session third = factory.open();
        first.close();
        const auto metrics = m_runtime.metrics_snapshot();
        EXPECT_EQ(metrics.at("checked_out_connections"), 2);
        EXPECT_EQ(metrics.at("connection_checkouts_total"), base_total + 3);
    }
    EXPECT_EQ(m_runtime.metrics_snapshot().at("checked_out_connections"), 0);
    m_runtime.record_checkin();
    EXPECT_EQ(m_runtime.metrics_snapshot().at("checked_out_connections"), 0);

    // The total survives a restart.
    m_runtime.close();
    m_runtime.start();
    EXPECT_GT(m_runtime.metrics_snapshot().at("connection_checkouts_total"), base_total + 3);
}

TEST_F(DatabaseRuntimeTest, CreateSchemaRunsTheInstallerOnTheStartedRuntime)
{
    int runs = 0;
    DatabaseRuntime runtime(url_for(m_dir.path() / "schema.db"), [&](DatabaseRuntime& started) {
        ++runs;
        started.session_scope([](Session& session) { session.execute("CREATE TABLE IF NOT EXISTS t (v TEXT)"); });
    });
    runtime.start().create_schema();
    runtime.create_schema();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(count_rows(runtime, "t"), 0);
}

TEST_F(DatabaseRuntimeTest, UrlIsResolvedToAnAbsoluteSqlitePath)
{
    EXPECT_EQ(DatabaseRuntime("sqlite:///rel/attendance.db").database_path(),
              std::filesystem::current_path() / "rel" / "attendance.db");
    EXPECT_EQ(DatabaseRuntime("sqlite:////var/x.db").database_path(), std::filesystem::path("/var/x.db"));
    DatabaseRuntime other("postgresql://host/db");
    EXPECT_THROW(other.start(), domain::ValueError);
    EXPECT_FALSE(other.started());
}

TEST_F(DatabaseRuntimeTest, SessionScopeCommitsOrRollsBack)
{
    m_runtime.start();
    m_runtime.session_scope([](Session& session) { session.execute("CREATE TABLE t (v TEXT)"); });
    m_runtime.session_scope([](Session& session) { session.execute("INSERT INTO t VALUES (?)", "kept"); });
    EXPECT_THROW(m_runtime.session_scope([](Session& session) {
        session.execute("INSERT INTO t VALUES (?)", "lost");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(count_rows(m_runtime, "t"), 1);
    EXPECT_EQ(m_runtime.metrics_snapshot().at("checked_out_connections"), 0);
}

TEST_F(DatabaseRuntimeTest, ThreadsShareThePoolWithoutLosingWrites)
{
    m_runtime.start().session_scope([](Session& session) { session.execute("CREATE TABLE t (v INTEGER)"); });
    const auto units = make_unit_of_work_factory(m_runtime.session_factory());
    constexpr int kThreads = 4;
    constexpr int kWrites = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                try {
                    run_in_unit_of_work(units, [&](UnitOfWork& unit) {
                        unit.session().execute("INSERT INTO t VALUES (?)", t * kWrites + i);
                    });
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count_rows(m_runtime, "t"), kThreads * kWrites);
    EXPECT_EQ(m_runtime.metrics_snapshot().at("checked_out_connections"), 0);
    EXPECT_LE(m_runtime.engine()->idle_count(), ConnectionPool::kMaxIdleConnections);
}

// Desktop client and kiosk worker write the same file: with the busy timeout and BEGIN IMMEDIATE both finish and
// no read-modify-write is lost.
TEST_F(DatabaseRuntimeTest, TwoProcessesWritingAtOnceBothSucceedWithNothingLost)
{
    const auto path = m_dir.path() / "shared.db";
    {
        DatabaseRuntime setup(url_for(path));
        setup.start().session_scope([](Session& session) {
            session.execute_script("CREATE TABLE counter (n INTEGER NOT NULL); INSERT INTO counter VALUES (0);"
                                   "CREATE TABLE marks (process TEXT NOT NULL, seq INTEGER NOT NULL)");
        });
    }
    constexpr int kWritesPerProcess = 150;
    const auto write_all = [&](const char* who) {
        DatabaseRuntime runtime(url_for(path));
        const auto units = make_unit_of_work_factory(runtime.start().session_factory());
        for (int i = 0; i < kWritesPerProcess; ++i) {
            run_in_unit_of_work(units, [&](UnitOfWork& unit) {
                auto read = unit.session().query("SELECT n FROM counter");
                read.step();
                const std::int64_t n = read.column_int64(0);
                // Widens the window between read and write so the two processes interleave.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                unit.session().execute("UPDATE counter SET n = ?", n + 1);
                unit.session().execute("INSERT INTO marks VALUES (?, ?)", who, n);
            });
        }
    };

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        int rc = ::read(go[0], &byte, 1) == 1 ? 0 : 2;
        try {
            write_all("child");
        } catch (...) {
            rc = 1;
        }
        ::_exit(rc);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    EXPECT_NO_THROW(write_all("parent"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    DatabaseRuntime check(url_for(path));
    check.start();
    const auto totals = check.session_factory().read([](Session& session) {
        auto statement = session.query("SELECT (SELECT n FROM counter), count(*), count(DISTINCT seq) FROM marks");
        statement.step();
        return std::array<std::int64_t, 3>{
            statement.column_int64(0), statement.column_int64(1), statement.column_int64(2)};
    });
    EXPECT_EQ(totals[0], 2 * kWritesPerProcess);
    EXPECT_EQ(totals[1], 2 * kWritesPerProcess);
    EXPECT_EQ(totals[2], 2 * kWritesPerProcess);
}

} // namespace
} // namespace velmora::persistence
