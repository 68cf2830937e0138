#include "velmora/infrastructure/process_job.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/domain/errors.h"

namespace velmora::infrastructure {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using namespace std::chrono_literals;

std::int64_t read_pid(const std::filesystem::path& file)
{
    const auto text = test::wait_for_file(file, 10s);
    if (!text) {
        ADD_FAILURE() << "no report " << file;
        return -1;
    }
    return std::stoll(*text);
}

void expect_os_error(const std::function<void()>& call, const std::string& message)
{
    EXPECT_THAT([&] { call(); }, ThrowsMessage<domain::OsError>(StrEq(message)));
}

TEST(ProcessJobTest, KillingTheRootEndsTheWholeTreeButNotWhatBrokeAway)
{
    test::TempDir temp;
    auto root = make_process_launcher()->start_in_job({{VELMORA_PLATFORM_HELPER, "job-root", temp.path()}, {}, {}});
    const std::int64_t child = read_pid(temp.path() / "child.pid");
    const std::int64_t grandchild = read_pid(temp.path() / "grandchild.pid");
    const std::int64_t breakaway = read_pid(temp.path() / "breakaway.pid");
    test::KillOnExit cleanup;
    for (const auto pid : {child, grandchild, breakaway}) {
        cleanup.add(pid);
    }
    ASSERT_TRUE(test::wait_for_file(temp.path() / "root.pid", 10s).has_value());
    for (const auto pid : {child, grandchild, breakaway}) {
        ASSERT_TRUE(test::process_alive(pid)) << pid;
    }

    root->kill();
    EXPECT_EQ(root->wait(), 128 + SIGKILL);
    EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(child) && !test::process_alive(grandchild); }, 2s))
        << "child alive: " << test::process_alive(child) << ", grandchild alive: " << test::process_alive(grandchild);
    EXPECT_TRUE(test::process_alive(breakaway));
}

TEST(ProcessJobTest, ClosingTheJobEndsWhatWasStartedInItAfterJoining)
{
    test::TempDir temp;
    auto launcher = make_process_launcher();
    auto before = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "before"}, {}, {}});
    {
        auto job = make_process_job(false);
        job->assign_current_process();
        auto member = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "member"}, {}, {}});
        expect_os_error(
            [&] {
                launcher->start_breakaway({{VELMORA_PLATFORM_HELPER, "exit", "0"}, {}, {}});
            },
            "El Job Object no permite iniciar procesos fuera de él");
        ASSERT_TRUE(test::wait_for_file(temp.path() / "member.pid", 10s).has_value());

        job->close();
        EXPECT_FALSE(job->is_open());
        EXPECT_EQ(member->wait(), 128 + SIGKILL);
    }
    EXPECT_FALSE(before->try_wait().has_value()) << "started before the process joined the job";

    // Leaving the job lifts its refusal of breakaway starts.
    const std::int64_t away =
        launcher->start_breakaway({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "away"}, {}, {}});
    test::KillOnExit cleanup;
    cleanup.add(away);
    EXPECT_EQ(read_pid(temp.path() / "away.pid"), away);
    before->kill();
    EXPECT_EQ(before->wait(), 128 + SIGKILL);
}

TEST(ProcessJobTest, AJobGivenUpRefusesFurtherUse)
{
    struct Case
    {
        const char* name;
        std::function<void(ProcessJob&)> give_up;
    };
    const Case cases[] = {
        {"detached",
         [](ProcessJob& job) {
             EXPECT_NE(job.detach_until_process_exit(), 0);
         }},
        {"closed",
         [](ProcessJob& job) {
             job.close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = make_process_job(true);
        EXPECT_TRUE(job->is_open());
        EXPECT_TRUE(job->allows_explicit_breakaway());
        c.give_up(*job);
        EXPECT_FALSE(job->is_open());
        EXPECT_NO_THROW(job->close());
        expect_os_error([&] { job->assign_current_process(); }, kJobNotOwnedMessage);
        expect_os_error([&] { job->detach_until_process_exit(); }, kJobNotOwnedMessage);
    }
}

TEST(ProcessLauncherTest, ExitCodesCountASignalAs128PlusItsNumber)
{
    struct Case
    {
        const char* mode;
        const char* value;
        int exit_code;
    };
    const Case cases[] = {
        {"exit", "0", 0},
        {"exit", "3", 3},
        {"raise", "15", 128 + SIGTERM},
        {"raise", "6", 128 + SIGABRT},
    };
    auto launcher = make_process_launcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.value);
        auto child = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, c.mode, c.value}, {}, {}});
        EXPECT_EQ(child->wait(), c.exit_code);
        EXPECT_EQ(child->try_wait(), c.exit_code);
        EXPECT_NO_THROW(child->kill());
    }
}

TEST(ProcessLauncherTest, ArgumentsEnvironmentAndFolderReachTheProgramAsGiven)
{
    test::TempDir temp;
    const auto report = temp.path() / "described";
    const std::vector<std::string> tricky = {"two words", "", "a;b", "$(touch pwned)", "'quoted\"", "*"};
    LaunchRequest request;
    request.argv = {VELMORA_PLATFORM_HELPER, "describe", report.string(), "HELPER_VALUE"};
    request.argv.insert(request.argv.end(), tricky.begin(), tricky.end());
    request.environment = std::vector<std::string>{"HELPER_VALUE=dato ñ"};
    request.working_dir = temp.path();

    EXPECT_EQ(make_process_launcher()->start_in_job(request)->wait(), 0);
    std::string expected = temp.path().string() + "\ndato ñ\n";
    for (const auto& argument : tricky) {
        expected += "[" + argument + "]\n";
    }
    EXPECT_EQ(test::wait_for_file(report, 0s), expected);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "pwned"));
}

TEST(ProcessLauncherTest, AProgramThatCannotStartIsAnError)
{
    test::TempDir temp;
    struct Case
    {
        const char* name;
        LaunchRequest request;
    };
    const Case cases[] = {
        {"missing path", {{(temp.path() / "missing").string()}, {}, {}}},
        {"name not in PATH", {{"velmora-no-such-program"}, {}, {}}},
        {"not executable", {{(temp.path()).string()}, {}, {}}},
        {"missing working folder", {{VELMORA_PLATFORM_HELPER, "exit", "0"}, {}, temp.path() / "missing"}},
        {"empty argv", {{}, {}, {}}},
    };
    auto launcher = make_process_launcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(launcher->start_in_job(c.request), domain::OsError);
        EXPECT_THROW(launcher->start_breakaway(c.request), domain::OsError);
    }
}

} // namespace
} // namespace velmora::infrastructure
