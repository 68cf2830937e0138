/*
 * Exercises the database runtime against SQLite files in a temporary directory: its lifecycle, its
 * connection counters, commit and rollback, file permissions, and writers competing for one file
 * from threads and from processes. The cross-process tests fork a child that blocks on a pipe
 * until the parent releases it, so the parent decides when contention begins. Parent and child
 * share the path and no open connection: each builds its own runtime after the fork. Outcomes
 * travel back as an exit code and as rows, which the parent counts through a new runtime once the
 * child has been waited for.
 */
#include "velmora/persistence/database_runtime.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

std::string url_for(const std::filesystem::path& path)
{
    return "sqlite:///" + path.string();
}

// Needs a started runtime, since session_factory() throws otherwise. The table name is
// concatenated because SQL cannot bind an identifier, so pass literals. A count(*) without GROUP
// BY yields exactly one row even for an empty table, which is why the result of step() is not
// looked at.
std::int64_t count_rows(DatabaseRuntime& runtime, const char* table)
{
    return runtime.session_factory().read([&](Session& session) {
        auto statement = session.query("SELECT count(*) FROM " + std::string(table));
        statement.step();
        return statement.column_int64(0);
    });
}

/// A forked process that runs `work` once `start` is called. `work` may report readiness once and polls whether the
/// parent asked it to stop; its return value is the exit code (1 when it throws). Killed when still running at the end.
class ForkedProcess
{
public:
    // The child's ends of the two pipes. It borrows the descriptors and closes neither; they go
    // away when the child exits.
    class Channel
    {
    public:
        Channel(int stop_fd, int ready_fd)
            : m_stop_fd(stop_fd)
            , m_ready_fd(ready_fd)
        {}
        bool stop_requested() const
        {
            // A timeout of 0 makes this a check that does not wait. The start byte has been
            // consumed before `work` runs, so what shows up here is the hang-up after the parent
            // closed its end; poll reports that even though just POLLIN is asked for.
            pollfd poll_fd{m_stop_fd, POLLIN, 0};
            return ::poll(&poll_fd, 1, 0) > 0;
        }
        void ready() const
        {
            [[maybe_unused]] const auto written = ::write(m_ready_fd, "r", 1);
        }

    private:
        int m_stop_fd;
        int m_ready_fd;
    };
    using Work = std::function<int(const Channel&)>;

    // Forks at once, but the child sits in read() until start(). `work` and whatever it captures
    // by reference are the child's own copies after the fork, so changes made there do not reach
    // the parent.
    explicit ForkedProcess(Work work)
    {
        int control[2];
        int ready[2];
        if (::pipe(control) != 0 || ::pipe(ready) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_pid = ::fork();
        if (m_pid < 0) {
            throw std::runtime_error("fork failed");
        }
        // The child must drop its copy of control[1]: while any write end stays open the pipe
        // reports no end of file, and stop_requested() would stay false after the parent's close.
        if (m_pid == 0) {
            ::close(control[1]);
            ::close(ready[0]);
            char byte = 0;
            // Stays 2 when the pipe closes before a start byte arrives, which tells a child that
            // never ran its work from one that threw.
            int rc = 2;
            if (::read(control[0], &byte, 1) == 1) {
                try {
                    rc = work(Channel(control[0], ready[1]));
                } catch (...) {
                    // Caught here so that the child goes on to _exit instead of unwinding into its
                    // copy of the test code. _exit also skips exit handlers and the flushing of
                    // output buffers inherited from the parent.
                    rc = 1;
                }
            }
            ::_exit(rc);
        }
        ::close(control[0]);
        ::close(ready[1]);
        // With the parent's copy of ready[1] closed, the child holds the last write end. If it
        // dies early, wait_ready() reads end of file and returns false instead of hanging.
        m_control_fd = control[1];
        m_ready_fd = ready[0];
    }
    // Covers tests that leave early, for example through a failed ASSERT. A child that was not
    // waited for is killed and then reaped, so no process outlives the test; after wait() the pid
    // is -1 and no signal is sent to a number the system may have reused.
    ~ForkedProcess()
    {
        stop();
        if (m_ready_fd >= 0) {
            ::close(m_ready_fd);
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would close the same descriptors and kill the same pid a second time.
    ForkedProcess(const ForkedProcess&) = delete;
    ForkedProcess& operator=(const ForkedProcess&) = delete;

    // Releases the child's blocking read. Call it before wait(), which would otherwise block on a
    // child that is itself waiting for this byte.
    void start()
    {
        [[maybe_unused]] const auto written = ::write(m_control_fd, "x", 1);
    }
    /// Blocks until the child called `ready`; false when it ended first.
    bool wait_ready()
    {
        char byte = 0;
        return ::read(m_ready_fd, &byte, 1) == 1;
    }
    // Closing the descriptor is the signal; no byte is sent. The -1 makes a repeated call
    // harmless, which the destructor relies on after a test has already stopped the child.
    void stop()
    {
        if (m_control_fd >= 0) {
            ::close(m_control_fd);
            m_control_fd = -1;
        }
    }
    /// The child's exit code, or -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        // The pid is cleared before waiting so that the destructor leaves a reaped child alone. A
        // second call therefore returns -1, as does a child ended by a signal.
        const pid_t pid = std::exchange(m_pid, -1);
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

private:
    // In all three members -1 means there is nothing left to wait for or to close.
    pid_t m_pid = -1;
    int m_control_fd = -1;
    int m_ready_fd = -1;
};

// Hands each test a runtime that is not started yet. The directory is declared first because the
// runtime's URL is built from it, and so that it is destroyed after the runtime.
class DatabaseRuntimeTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    DatabaseRuntime m_runtime{url_for(m_dir.path() / "attendance.db")};
};

TEST_F(DatabaseRuntimeTest, UseOutsideTheStartedStateIsRefusedWithTheLifecycleMessage)
{
    // Both states outside STARTED have to refuse in the same way, so one check serves them;
    // state() is what tells them apart.
    const auto expect_refused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(m_runtime.started());
        EXPECT_THAT([&] { (void)m_runtime.session_factory(); },
                    ThrowsMessage<std::runtime_error>(StrEq("El ciclo de vida de la base de datos no ha iniciado")));
        EXPECT_THROW((void)m_runtime.engine(), std::runtime_error);
        EXPECT_THROW(m_runtime.create_schema(), std::runtime_error);
    };
    expect_refused("before start");
    EXPECT_EQ(m_runtime.state(), DatabaseRuntimeState::NOT_STARTED);

    auto& same = m_runtime.start();
    EXPECT_EQ(&same, &m_runtime);
    const auto engine = m_runtime.engine();
    // Starting again keeps the running engine: a rebuilt one would have another address.
    m_runtime.start();
    EXPECT_EQ(m_runtime.engine(), engine);
    EXPECT_EQ(m_runtime.state(), DatabaseRuntimeState::STARTED);
    // A copy, taken while the runtime is started and used again after close().
    const SessionFactory kept = m_runtime.session_factory();

    m_runtime.close();
    m_runtime.close();
    expect_refused("after close");
    EXPECT_EQ(m_runtime.state(), DatabaseRuntimeState::CLOSED);
    // A factory kept by a repository stops working with the runtime.
    EXPECT_THAT([&] { (void)kept.open(); },
                ThrowsMessage<std::runtime_error>(StrEq("El ciclo de vida de la base de datos no ha iniciado")));

    // Closing is not final; the same object can be started again.
    m_runtime.start();
    EXPECT_TRUE(m_runtime.started());
}

TEST_F(DatabaseRuntimeTest, CountersFollowCheckoutsAndNeverGoBelowZero)
{
    m_runtime.start();
    // A baseline rather than 0, because starting may itself check out connections. The last
    // expectation depends on that: with no session opened after the restart, the total must still
    // exceed base_total + 3.
    const auto base_total = m_runtime.metrics_snapshot().at("connection_checkouts_total");
    const auto factory = m_runtime.session_factory();
    {
        Session first = factory.open();
        Session second = factory.open();
        Session third = factory.open();
        // Three opened and one closed leaves 3 - 1 = 2 checked out, while the total counts all
        // three.
        first.close();
        const auto metrics = m_runtime.metrics_snapshot();
        EXPECT_EQ(metrics.at("checked_out_connections"), 2);
        EXPECT_EQ(metrics.at("connection_checkouts_total"), base_total + 3);
    }
    EXPECT_EQ(m_runtime.metrics_snapshot().at("checked_out_connections"), 0);
    // A check-in without a checkout: the gauge stays at 0 instead of reaching -1.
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
    // The installer gets the runtime itself and opens a session on it, which works because start()
    // came first. Each create_schema() call runs it again, so its SQL has to tolerate an existing
    // table.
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
    // Three slashes mean a path relative to the working directory, four an absolute one. The path
    // is available without starting the runtime.
    EXPECT_EQ(DatabaseRuntime("sqlite:///rel/attendance.db").database_path(),
              std::filesystem::current_path() / "rel" / "attendance.db");
    EXPECT_EQ(DatabaseRuntime("sqlite:////var/x.db").database_path(), std::filesystem::path("/var/x.db"));
    // Another scheme is accepted by the constructor and refused by start(), which leaves the
    // runtime unstarted.
    DatabaseRuntime other("postgresql://host/db");
    EXPECT_THROW(other.start(), domain::ValueError);
    EXPECT_FALSE(other.started());
}

TEST_F(DatabaseRuntimeTest, SessionScopeCommitsOrRollsBack)
{
    m_runtime.start();
    m_runtime.session_scope([](Session& session) { session.execute("CREATE TABLE t (v TEXT)"); });
    m_runtime.session_scope([](Session& session) { session.execute("INSERT INTO t VALUES (?)", "kept"); });
    // The callback's exception reaches the caller after the insert is undone, so 'kept' is the one
    // row left. The failed scope must also give its connection back, or the gauge below would read
    // 1.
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
                // An exception leaving a thread's function would end the whole test program, so
                // failures are counted and checked after the joins.
                try {
                    run_in_unit_of_work(units, [&](UnitOfWork& unit) {
                        // Gives each write its own value: thread 2, write 5 stores 2 * 50 + 5 =
                        // 105.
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
    // Four threads may have needed a connection each; what the pool keeps afterwards is capped.
    EXPECT_LE(m_runtime.engine()->idle_count(), ConnectionPool::kMaxIdleConnections);
}

/// "644": the permission bits in octal, readable in a failure message.
std::string mode_of(const std::filesystem::path& file)
{
    // Room for six octal digits and the terminator; ordinary permission bits need at most four.
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(std::filesystem::status(file).permissions()));
    return text;
}

// The file holds password hashes and personal data: an installation whose files are still readable by everybody is
// tightened at start, its WAL and shared-memory files included.
TEST_F(DatabaseRuntimeTest, StartMakesAnExistingDatabaseOwnerOnly)
{
    namespace fs = std::filesystem;
    const auto path = m_dir.path() / "attendance.db";
    // The first path is the one m_runtime was built with, so start() meets an existing file.
    const fs::path files[] = {path, fs::path(path.string() + "-wal"), fs::path(path.string() + "-shm")};
    // A second connection keeps the WAL and shared-memory files in place.
    Connection other(path);
    other.execute_script("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept');");
    const auto readable_by_all =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    // Set explicitly, so the starting mode of 644 does not depend on the umask.
    for (const auto& file : files) {
        ASSERT_TRUE(fs::exists(file)) << file;
        fs::permissions(file, readable_by_all, fs::perm_options::replace);
    }

    m_runtime.start();
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(mode_of(file), "600");
    }
    EXPECT_EQ(count_rows(m_runtime, "t"), 1);
}

// Desktop client and kiosk worker write the same file: with the busy timeout and BEGIN IMMEDIATE both finish and
// no read-modify-write is lost.
TEST_F(DatabaseRuntimeTest, TwoProcessesWritingAtOnceBothSucceedWithNothingLost)
{
    const auto path = m_dir.path() / "shared.db";
    {
        // The inner scope destroys this runtime before the fork, because an SQLite connection must
        // not be carried into a child process.
        DatabaseRuntime setup(url_for(path));
        setup.start().session_scope([](Session& session) {
            session.execute_script("CREATE TABLE counter (n INTEGER NOT NULL); INSERT INTO counter VALUES (0);"
                                   "CREATE TABLE marks (process TEXT NOT NULL, seq INTEGER NOT NULL)");
        });
    }
    constexpr int kWritesPerProcess = 150;
    // Runs in both processes, each building its own runtime and pool.
    const auto write_all = [&](const char* who) {
        DatabaseRuntime runtime(url_for(path));
        const auto units = make_unit_of_work_factory(runtime.start().session_factory());
        for (int i = 0; i < kWritesPerProcess; ++i) {
            run_in_unit_of_work(units, [&](UnitOfWork& unit) {
                // Read and update share one unit of work. If both processes could read 7, both
                // would write 8 and one increment would vanish.
                auto read = unit.session().query("SELECT n FROM counter");
                read.step();
                const std::int64_t n = read.column_int64(0);
                // Widens the window between read and write so the two processes interleave.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                unit.session().execute("UPDATE counter SET n = ?", n + 1);
                // Stores the counter value this write saw, so a value read twice leaves a
                // duplicate seq.
                unit.session().execute("INSERT INTO marks VALUES (?, ?)", who, n);
            });
        }
    };

    ForkedProcess child([&](const ForkedProcess::Channel&) {
        write_all("child");
        return 0;
    });
    child.start();
    EXPECT_NO_THROW(write_all("parent"));
    EXPECT_EQ(child.wait(), 0);

    DatabaseRuntime check(url_for(path));
    check.start();
    const auto totals = check.session_factory().read([](Session& session) {
        auto statement = session.query("SELECT (SELECT n FROM counter), count(*), count(DISTINCT seq) FROM marks");
        statement.step();
        return std::array<std::int64_t, 3>{
            statement.column_int64(0), statement.column_int64(1), statement.column_int64(2)};
    });
    // Two times 150 gives 300, with seq running from 0 to 299. A lost update would lower the
    // counter and the distinct count while the row count stayed at 300, so the three figures tell
    // lost increments from lost rows.
    EXPECT_EQ(totals[0], 2 * kWritesPerProcess);
    EXPECT_EQ(totals[1], 2 * kWritesPerProcess);
    EXPECT_EQ(totals[2], 2 * kWritesPerProcess);
}

// Gives the contention tests a file of their own. The constructor's runtime is gone before a test
// body forks, so no open connection is inherited.
class ContendedWritesTest : public DatabaseRuntimeTest
{
protected:
    ContendedWritesTest()
    {
        DatabaseRuntime setup(url_for(m_path));
        setup.start().session_scope([](Session& session) {
            session.execute_script("CREATE TABLE marks (process TEXT NOT NULL, seq INTEGER NOT NULL);"
                                   "CREATE TABLE busy (n INTEGER NOT NULL)");
        });
    }

    /// Writes `count` markings, one unit of work each, with `pause` before each; returns how many failed.
    int write_markings(const char* who, int count, std::chrono::milliseconds pause = {})
    {
        // Opened inside the call, so that a child can use this method after the fork as well as
        // the parent.
        DatabaseRuntime runtime(url_for(m_path));
        const auto units = make_unit_of_work_factory(runtime.start().session_factory());
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(pause);
            try {
                run_in_unit_of_work(units, [&](UnitOfWork& unit) {
                    unit.session().execute("INSERT INTO marks VALUES (?, ?)", who, i);
                });
            } catch (const std::exception& error) {
                // In a child this records the failure in the child's copy of the test framework,
                // which the parent does not see. The returned count, turned into an exit code, is
                // what reaches the parent.
                ADD_FAILURE() << who << " marking " << i << ": " << error.what();
                ++failures;
            }
        }
        return failures;
    }
    std::int64_t markings()
    {
        DatabaseRuntime check(url_for(m_path));
        return count_rows(check.start(), "marks");
    }

    std::filesystem::path m_path = m_dir.path() / "contended.db";
};

// Reprocessing and the kiosk worker write short transactions back to back; SQLite's own busy wait rarely lands in
// the short gap between them and gave up after its 5 s, so the write lock is retried until the budget is spent.
TEST_F(ContendedWritesTest, MarkingsSucceedBesideABackToBackWriter)
{
    ForkedProcess busy_writer([&](const ForkedProcess::Channel& channel) {
        DatabaseRuntime runtime(url_for(m_path));
        const auto units = make_unit_of_work_factory(runtime.start().session_factory());
        bool announced = false;
        while (!channel.stop_requested()) {
            // Sleeping inside the unit of work holds the write lock for at least 5 ms, and the
            // next round asks for it again almost at once.
            run_in_unit_of_work(units, [&](UnitOfWork& unit) {
                unit.session().execute("INSERT INTO busy VALUES (1)");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            // Announced after the first commit, so the parent begins when the writer is known to
            // be working.
            if (!announced) {
                channel.ready();
                announced = true;
            }
        }
        return 0;
    });
    busy_writer.start();
    ASSERT_TRUE(busy_writer.wait_ready());

    constexpr int kMarkings = 30;
    // The pause hands the lock back to the busy writer, so every marking meets it rather than only the first.
    EXPECT_EQ(write_markings("parent", kMarkings, std::chrono::milliseconds(10)), 0);
    // Has to come before wait(): the child loops until it sees the pipe closed.
    busy_writer.stop();
    EXPECT_EQ(busy_writer.wait(), 0);
    EXPECT_EQ(markings(), kMarkings);
}

TEST_F(ContendedWritesTest, TwoProcessesWritingThousandsOfMarkingsLoseNone)
{
    constexpr int kMarkingsPerProcess = 5000;
    // No pause on either side, so both processes compete at full speed; 5000 each must add up to
    // 10000 rows.
    ForkedProcess child(
        [&](const ForkedProcess::Channel&) { return write_markings("child", kMarkingsPerProcess) == 0 ? 0 : 1; });
    child.start();
    EXPECT_EQ(write_markings("parent", kMarkingsPerProcess), 0);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(markings(), 2 * kMarkingsPerProcess);
}

} // namespace
} // namespace velmora::persistence
