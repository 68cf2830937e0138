// An installed build started without arguments is the supervisor: it runs the desktop client as its worker, starts
// it again after a crash and takes it down with it when it is itself killed.

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_harness.h"
#include "installed_program.h"
#include "velmora/diagnostics/technical_diagnostics.h"

namespace velmora::e2e {
namespace {

class SupervisorE2eTest : public E2eTest
{
protected:
    SupervisorE2eTest()
        : E2eTest("supervisor")
    {}

    void TearDown() override
    {
        stop_processes_of(m_installation.exe);
    }

    std::string supervisor_log() const
    {
        return read_text(m_home / "logs" / "attendance_supervisor.log");
    }

    /// The worker behind the setup window once one shows, checked to be the supervisor's child with the worker flag.
    std::int64_t worker_of(pid_t supervisor, std::int64_t other_than = 0)
    {
        std::int64_t worker = 0;
        const bool shown = test::wait_until(
            [&] {
                const auto window = wait_for_window(kSetupTitle, 5s);
                worker = window ? window_pid(*window) : 0;
                return worker != 0 && worker != other_than;
            },
            60s);
        EXPECT_TRUE(shown) << "no worker window within 60 s; supervisor log:\n" << supervisor_log();
        if (!shown) {
            return 0;
        }
        EXPECT_EQ(test::parent_process(worker), supervisor);
        const auto arguments = command_line(worker);
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--attendance-worker"), arguments.end())
            << "the window's process is not a worker";
        return worker;
    }

    Installation m_installation;
};

TEST_F(SupervisorE2eTest, RestartsAKilledWorkerAndTakesItsWorkerDownWhenKilled)
{
    m_installation = install_program(m_temp.path() / "install");
    Program supervisor({m_installation.exe.string()}, client_environment());

    std::int64_t first = 0;
    {
        const auto s = step("the supervisor starts its worker");
        first = worker_of(supervisor.pid());
        ASSERT_NE(first, 0);
        screenshot("first-worker");
    }
    std::int64_t second = 0;
    {
        const auto s = step("a worker killed with SIGKILL is started again");
        ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
        ASSERT_TRUE(test::wait_until(
            [&] { return supervisor_log().find("| worker_exit=137 | restart=1\n") != std::string::npos; }, 30s))
            << "supervisor log:\n"
            << supervisor_log();
        second = worker_of(supervisor.pid(), first);
        ASSERT_NE(second, 0);
        EXPECT_FALSE(supervisor.wait_exit(0ms)) << "the supervisor ended with its worker";
        const auto events = diagnostics::load_diagnostics_queue(m_home / "logs");
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) {
            return event.code == "WORKER_NATIVE_EXIT";
        })) << "the crash was not queued for the central service";
        screenshot("restarted-worker");
    }
    {
        const auto s = step("kill -9 of the supervisor leaves no worker");
        ASSERT_EQ(::kill(supervisor.pid(), SIGKILL), 0);
        EXPECT_EQ(supervisor.wait_exit(10s), 128 + SIGKILL);
        EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(second); }, 20s))
            << "the worker outlived its supervisor";
        EXPECT_TRUE(test::wait_until([&] { return processes_running(m_installation.exe).empty(); }, 20s))
            << "a process of the installation still runs";
        EXPECT_TRUE(test::wait_until([] { return !window_shown(kSetupTitle); }, 20s));
    }
}

} // namespace
} // namespace velmora::e2e
