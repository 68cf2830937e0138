/*
 * Checks when the supervisor restarts a failing worker, when it gives up and what it records,
 * first with a scripted launcher and a manual clock, then with real processes. In the scripted
 * tests a run takes no real time: waiting for a child moves the monotonic clock by the scripted
 * seconds, and the sleep hook of the budget test adds the restart delay, so exit times can be
 * worked out from the table. The process tests start a helper program whose workers leave numbered
 * pid files, which show how many of them ran.
 */
#include "velmora/bootstrap/supervisor.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "process_probe.h"
#include "temp_dir.h"

namespace velmora::bootstrap {
namespace {

using namespace std::chrono_literals;

struct WorkerRun
{
    double seconds;
    int exit_code;
};

/// Workers that "run" on a fake monotonic clock: each start takes the next scripted run.
class ScriptedLauncher : public infrastructure::ProcessLauncher
{
public:
    ScriptedLauncher(std::vector<WorkerRun> runs, test::ManualClock& clock)
        : m_runs(std::move(runs))
        , m_clock(clock)
    {}

    std::unique_ptr<infrastructure::ChildProcess> start_in_job(const infrastructure::LaunchRequest& request) override
    {
        // Recording comes first, so the number of requests minus one is the index of the run: the
        // first start takes entry 0. A start beyond the script throws instead of reading past the
        // table.
        requests.push_back(request);
        if (requests.size() > m_runs.size()) {
            throw std::logic_error("more starts than scripted runs");
        }
        return std::make_unique<Child>(m_runs[requests.size() - 1], m_clock);
    }

    std::int64_t start_breakaway(const infrastructure::LaunchRequest&) override
    {
        throw std::logic_error("not used");
    }

    std::vector<infrastructure::LaunchRequest> requests;

private:
    class Child : public infrastructure::ChildProcess
    {
    public:
        Child(WorkerRun run, test::ManualClock& clock)
            : m_run(run)
            , m_clock(clock)
        {}
        std::int64_t pid() const override
        {
            return 4242;
        }
        // Every call adds the run's seconds again, including calls through try_wait, so the exit
        // times hold only if a child is waited for once.
        int wait() override
        {
            m_clock.advance_monotonic(std::chrono::duration<double>(m_run.seconds));
            return m_run.exit_code;
        }
        std::optional<int> try_wait() override
        {
            return wait();
        }
        void kill() override {}

    private:
        WorkerRun m_run;
        test::ManualClock& m_clock;
    };

    std::vector<WorkerRun> m_runs;
    test::ManualClock& m_clock;
};

struct QueuedExit
{
    int exit_code;
    std::int64_t uptime;
    std::int64_t attempt;
    bool operator==(const QueuedExit&) const = default;
};

std::vector<std::string> read_lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(SupervisorTest, RestartsWithinTheCrashBudget)
{
    struct Case
    {
        const char* name;
        std::vector<WorkerRun> runs;
        int expected_exit;
        std::vector<std::size_t> expected_restarts;
    };
    // Three crashes within 300 s end the supervisor with the last code. In the 200 s row, a 198 s
    // run plus the 2 s delay puts the exits at 198, 398, 598 and so on, so the window never holds
    // three. The restart number is counted apart from that window: it climbs to 4 and stays there,
    // and only a run longer than 600 s takes it back to 1.
    const Case cases[] = {
        {"a clean first exit ends at once", {{5, 0}}, 0, {}},
        {"three quick crashes spend the budget", {{1, 3}, {1, 4}, {1, 139}}, 139, {1, 2, 3}},
        {"a crash then a clean exit", {{1, 3}, {30, 0}}, 0, {1}},
        {"a run over 600 s starts a new budget", {{1, 3}, {1, 3}, {601, 9}, {1, 0}}, 0, {1, 2, 1}},
        {"a run of exactly 600 s keeps the history", {{1, 3}, {600, 3}, {1, 0}}, 0, {1, 2}},
        {"crashes 200 s apart never spend it and the count stops at 4",
         {{198, 1}, {198, 1}, {198, 1}, {198, 1}, {198, 1}, {198, 1}, {1, 0}},
         0,
         {1, 2, 3, 4, 4, 4}},
        // Exits at 1, 150 and 301: the oldest lies exactly 300 s before the newest and counts.
        {"an exit exactly 300 s back counts", {{1, 5}, {147, 6}, {149, 7}}, 7, {1, 2, 3}},
        // Exits at 1, 150 and 302: 301 s apart, only two count.
        {"an exit 301 s back does not count", {{1, 5}, {147, 6}, {150, 7}, {1, 0}}, 0, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        const auto clock = std::make_shared<test::ManualClock>(domain::LocalDateTime{{2026, 3, 10}, 8, 5, 2, 123456});
        clock->set_monotonic(std::chrono::steady_clock::time_point(std::chrono::seconds(1000)));
        ScriptedLauncher launcher(c.runs, *clock);
        std::vector<std::chrono::milliseconds> sleeps;
        std::vector<QueuedExit> queued;
        SupervisorEnvironment env;
        env.launcher = &launcher;
        env.worker.argv = {"/opt/velmora/velmora", "--attendance-worker"};
        env.logs_dir = temp.path() / "logs";
        env.clock = clock;
        // The delay has to count as time too. Without it the exits of the 300 s row would fall at
        // 1, 148 and 297, and the exact boundary would not be tested.
        env.sleep = [&](std::chrono::milliseconds delay) {
            sleeps.push_back(delay);
            clock->advance_monotonic(delay);
        };
        env.queue_exit_event = [&](int code, std::int64_t uptime, std::int64_t attempt) {
            queued.push_back({code, uptime, attempt});
        };

        EXPECT_EQ(Supervisor(env).run(), c.expected_exit);

        const std::size_t crashes = c.expected_restarts.size();
        // The crash that spends the budget is recorded but followed by no sleep and no start, so
        // three crashes give three starts, two sleeps and three lines. One crash and a clean exit
        // give two starts, one sleep and one line, because a clean exit is not recorded.
        const bool spent = c.expected_exit != 0;
        EXPECT_EQ(launcher.requests.size(), crashes + (spent ? 0 : 1));
        for (const auto& request : launcher.requests) {
            EXPECT_EQ(request.argv, env.worker.argv);
        }
        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(crashes - (spent ? 1 : 0), 2000ms));
        const auto lines = read_lines(env.logs_dir / kSupervisorLogName);
        ASSERT_EQ(lines.size(), crashes);
        ASSERT_EQ(queued.size(), crashes);
        for (std::size_t i = 0; i < crashes; ++i) {
            const WorkerRun& run = c.runs[i];
            // Only the monotonic clock moves, so every line carries the same wall time, and the
            // queued uptime must come from the monotonic clock.
            EXPECT_EQ(lines[i],
                      "2026-03-10 08:05:02 | worker_exit=" + std::to_string(run.exit_code) +
                          " | restart=" + std::to_string(c.expected_restarts[i]));
            EXPECT_EQ(queued[i],
                      (QueuedExit{run.exit_code,
                                  static_cast<std::int64_t>(run.seconds),
                                  static_cast<std::int64_t>(c.expected_restarts[i])}));
        }
    }
}

TEST(SupervisorTest, GoesOnWhenTheLogCannotBeWrittenAndQueuesTheTechnicalEvent)
{
    test::TempDir temp;
    // A file where the logs folder should be: neither the folder nor the log can be made.
    const auto logs_dir = temp.path() / "logs";
    std::ofstream(logs_dir) << "not a folder";
    const auto clock = std::make_shared<test::ManualClock>();
    ScriptedLauncher launcher({{1, 2}, {1, 0}}, *clock);
    std::ostringstream errors;
    SupervisorEnvironment env;
    env.launcher = &launcher;
    env.worker.argv = {"worker"};
    env.logs_dir = logs_dir;
    env.clock = clock;
    env.sleep = [](std::chrono::milliseconds) {
    };
    env.error_stream = &errors;
    std::vector<QueuedExit> queued;
    env.queue_exit_event = [&](int code, std::int64_t uptime, std::int64_t attempt) {
        queued.push_back({code, uptime, attempt});
    };

    // The log failure is reported on error_stream and changes nothing else: the crash is still
    // queued with code 2, 1 s of uptime and restart 1, and the second run ends with 0.
    EXPECT_EQ(Supervisor(env).run(), 0);
    EXPECT_EQ(launcher.requests.size(), 2u);
    EXPECT_NE(errors.str().find("SUPERVISOR_LOG_WRITE_FAILED"), std::string::npos) << errors.str();
    EXPECT_EQ(queued, (std::vector<QueuedExit>{{2, 1, 1}}));
}

TEST(SupervisorTest, QueuesTheExitInTheLogsFolderByDefault)
{
    test::TempDir temp;
    const auto clock = std::make_shared<test::ManualClock>();
    ScriptedLauncher launcher({{12.7, 134}, {1, 0}}, *clock);
    SupervisorEnvironment env;
    env.launcher = &launcher;
    env.worker.argv = {"worker"};
    env.logs_dir = temp.path();
    env.clock = clock;
    env.sleep = [](std::chrono::milliseconds) {
    };
    EXPECT_EQ(Supervisor(env).run(), 0);
    // No queue_exit_event is set in this test, so the default one has to write the event. The
    // contents of each entry are searched because the test does not fix the file's name.
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        found = found || text.find("WORKER_NATIVE_EXIT") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

// The real supervisor over a real worker process, with a short restart delay.
class SupervisorProcessTest : public ::testing::Test
{
protected:
    std::unique_ptr<infrastructure::ChildProcess> start_supervisor(const std::vector<std::string>& codes)
    {
        std::vector<std::string> argv = {VELMORA_SUPERVISOR_HELPER, "supervise", m_temp.path().string(), "20"};
        argv.insert(argv.end(), codes.begin(), codes.end());
        return m_launcher->start_in_job({argv, {}, {}});
    }

    std::int64_t read_pid(const std::string& name)
    {
        // The worker starts in its own time, so its pid file is waited for. A file that does not
        // appear gives -1, which fails the callers' checks for a pid above 0.
        const auto text = test::wait_for_file(m_temp.path() / name, 10s);
        return text ? std::stoll(*text) : -1;
    }

    test::TempDir m_temp;
    std::unique_ptr<infrastructure::ProcessLauncher> m_launcher = infrastructure::make_process_launcher();
};

TEST_F(SupervisorProcessTest, RestartsAFailedWorkerAndEndsWithACleanOne)
{
    auto supervisor = start_supervisor({"3", "0"});
    EXPECT_EQ(supervisor->wait(), 0);
    // Workers are numbered from 0, so worker-1 is the restart after exit code 3, and a worker-2
    // file would mean that the clean exit was restarted.
    EXPECT_GT(read_pid("worker-1.pid"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_temp.path() / "worker-2.pid"));
    const auto lines = read_lines(m_temp.path() / "logs" / kSupervisorLogName);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" | worker_exit=3 | restart=1"), std::string::npos) << lines[0];
}

TEST_F(SupervisorProcessTest, EndsWithTheThirdCrashCode)
{
    // The fourth code would give a clean end if it were reached, so a result of 7 shows that the
    // third crash stopped the restarts.
    auto supervisor = start_supervisor({"5", "6", "7", "0"});
    EXPECT_EQ(supervisor->wait(), 7);
    EXPECT_EQ(read_lines(m_temp.path() / "logs" / kSupervisorLogName).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(m_temp.path() / "worker-3.pid"));
}

TEST_F(SupervisorProcessTest, KillingTheSupervisorLeavesNoWorkerBehind)
{
    auto supervisor = start_supervisor({"hang"});
    const std::int64_t worker = read_pid("worker-0.pid");
    ASSERT_GT(worker, 0);
    // The worker sleeps without end, so it is registered for killing before the next check can
    // fail and leave it running.
    test::KillOnExit cleanup;
    cleanup.add(worker);
    ASSERT_TRUE(test::process_alive(worker));

    supervisor->kill();
    // With SIGKILL as 9 this is 137. That signal cannot be caught, so the supervisor gets no
    // chance to stop its worker, and the worker's end must come from the way it was launched.
    EXPECT_EQ(supervisor->wait(), 128 + SIGKILL);
    EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(worker); }, 5s));
}

} // namespace
} // namespace velmora::bootstrap
