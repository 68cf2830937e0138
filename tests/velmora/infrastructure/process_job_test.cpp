/*
 * Tests process jobs and the launcher with real processes, using a helper program whose first
 * argument selects what it does. A typical test starts helpers, waits for the files in which they
 * report their ids, then closes the job or kills its owner and checks who is still alive. The
 * reports matter for order, because ending a job before its members run would prove little.
 * Processes that may outlive a test are registered for cleanup by id.
 */
#include "velmora/infrastructure/process_job.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::infrastructure {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using namespace std::chrono_literals;

// Waits up to 10 seconds for the helper's report. A missing one is recorded as a failure and gives
// -1, since the fatal gtest assertions cannot be used in a function that returns a value.
std::int64_t read_pid(const std::filesystem::path& file)
{
    const auto text = test::wait_for_file(file, 10s);
    if (!text) {
        ADD_FAILURE() << "no report " << file;
        return -1;
    }
    return std::stoll(*text);
}

// Compares the whole message, so the wording of these errors is part of what the tests fix.
void expect_os_error(const std::function<void()>& call, const std::string& message)
{
    EXPECT_THAT([&] { call(); }, ThrowsMessage<domain::OsError>(StrEq(message)));
}

TEST(ProcessJobTest, KillingTheRootEndsTheWholeTreeButNotWhatBrokeAway)
{
    test::TempDir temp;
    // The helper joins a job that allows breakaway, then starts a child, which starts a
    // grandchild, and a sleeper outside the job.
    auto root = make_process_launcher()->start_in_job({{VELMORA_PLATFORM_HELPER, "job-root", temp.path()}, {}, {}});
    const std::int64_t child = read_pid(temp.path() / "child.pid");
    const std::int64_t grandchild = read_pid(temp.path() / "grandchild.pid");
    const std::int64_t breakaway = read_pid(temp.path() / "breakaway.pid");
    test::KillOnExit cleanup;
    // Registered before the assertions below, so that a test which stops early still cleans up.
    for (const auto pid : {child, grandchild, breakaway}) {
        cleanup.add(pid);
    }
    // The root reports itself only after starting both the child and the breakaway process.
    ASSERT_TRUE(test::wait_for_file(temp.path() / "root.pid", 10s).has_value());
    for (const auto pid : {child, grandchild, breakaway}) {
        ASSERT_TRUE(test::process_alive(pid)) << pid;
    }

    // Only the root gets a signal from the test. The child and grandchild have to end because
    // their job loses its owner.
    root->kill();
    // SIGKILL is 9, so the expected exit code is 137.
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
        // The test process itself joins, so what it starts from here on belongs to the job, unlike
        // the process started above.
        job->assign_current_process();
        auto member = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "member"}, {}, {}});
        expect_os_error(
            [&] {
                // The job was made with false, which forbids starting anything outside it while
                // this process is a member.
                launcher->start_breakaway({{VELMORA_PLATFORM_HELPER, "exit", "0"}, {}, {}});
            },
            "El Job Object no permite iniciar procesos fuera de él");
        ASSERT_TRUE(test::wait_for_file(temp.path() / "member.pid", 10s).has_value());

        // Ends the member but must spare this process, which also joined; otherwise the test could
        // not reach the next line.
        job->close();
        EXPECT_FALSE(job->is_open());
        EXPECT_EQ(member->wait(), 128 + SIGKILL);
    }
    EXPECT_FALSE(before->try_wait().has_value()) << "started before the process joined the job";

    // Leaving the job lifts its refusal of breakaway starts.
    const std::int64_t away =
        launcher->start_breakaway({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "away"}, {}, {}});
    // A breakaway process is not tied to this one, so it needs explicit cleanup.
    test::KillOnExit cleanup;
    cleanup.add(away);
    // The id returned by the launcher must be that of the program itself, not of some process in
    // between.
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
        // Closing stays allowed after a detach or an earlier close, and does nothing more.
        EXPECT_NO_THROW(job->close());
        expect_os_error([&] { job->assign_current_process(); }, kJobNotOwnedMessage);
        expect_os_error([&] { job->detach_until_process_exit(); }, kJobNotOwnedMessage);
        expect_os_error([&] { job->assign_process(::getpid()); }, kJobNotOwnedMessage);
        // Ownership is checked before the arguments. This process's own id or handle 0 would
        // otherwise fail with a different message.
        expect_os_error([&] { job->assign_process_handle(0); }, kJobNotOwnedMessage);
    }
}

// A process this job did not start, put into it afterwards, ends when the job closes; one left outside does not.
TEST(ProcessJobTest, AProcessAssignedByIdOrHandleEndsWhenTheJobCloses)
{
    struct Case
    {
        const char* name;
        JobContainment containment;
        bool by_handle;
    };
    const Case cases[] = {
        {"by id", JobContainment::CGROUP_WHEN_WRITABLE, false},
        {"by handle", JobContainment::CGROUP_WHEN_WRITABLE, true},
        {"by id, without a cgroup", JobContainment::PROCESS_ONLY, false},
        {"by handle, without a cgroup", JobContainment::PROCESS_ONLY, true},
    };
    auto launcher = make_process_launcher();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir temp;
        // Both are started while this process is in no job, so any difference in their fate comes
        // from the assignment alone.
        auto assigned = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "assigned"}, {}, {}});
        auto outside = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "outside"}, {}, {}});
        ASSERT_EQ(read_pid(temp.path() / "assigned.pid"), assigned->pid());
        ASSERT_EQ(read_pid(temp.path() / "outside.pid"), outside->pid());

        auto job = make_process_job(false, c.containment);
        if (c.by_handle) {
            // A pidfd is a descriptor that refers to one process. The wrapper closes it at the end
            // of this block, before the job is closed.
            const support::FileDescriptor handle(
                static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(assigned->pid()), 0U)));
            ASSERT_TRUE(handle.valid());
            job->assign_process_handle(handle.get());
            // The job must not take over the descriptor or change it. If it had closed it, fcntl
            // would return -1 instead of the flag.
            EXPECT_EQ(::fcntl(handle.get(), F_GETFD), FD_CLOEXEC) << "the caller's handle stays its own";
        } else {
            job->assign_process(assigned->pid());
        }
        if (c.containment == JobContainment::PROCESS_ONLY) {
            // Checked only for this setting, because whether the other one gets a cgroup depends
            // on the machine.
            EXPECT_FALSE(job->has_cgroup());
        }
        EXPECT_FALSE(assigned->try_wait().has_value()) << "assigning ends nothing";

        job->close();
        EXPECT_TRUE(test::wait_until([&] { return assigned->try_wait().has_value(); }, 30s));
        // The exit code can be asked for repeatedly, since the process was already found ended by
        // the wait above.
        EXPECT_EQ(assigned->try_wait(), 128 + SIGKILL);
        EXPECT_FALSE(outside->try_wait().has_value());
        outside->kill();
        EXPECT_EQ(outside->wait(), 128 + SIGKILL);
        // Reached with a live process only if the job failed to end it, so that it does not linger
        // into the next case.
        if (!assigned->try_wait()) {
            assigned->kill();
            assigned->wait();
        }
    }
}

// What an assigned process starts afterwards, even in a session of its own, is in the job's cgroup when the job has
// one; without one only the process and the group it leads are held, and a new session escapes.
TEST(ProcessJobTest, WithACgroupWhatAnAssignedProcessStartsLaterEndsWithTheJob)
{
    test::TempDir temp;
    auto spawner =
        make_process_launcher()->start_in_job({{VELMORA_PLATFORM_HELPER, "spawn-after", temp.path()}, {}, {}});
    ASSERT_EQ(read_pid(temp.path() / "spawner.pid"), spawner->pid());
    auto job = make_process_job(false);
    // The assignment comes before the go file, so the late process is certain to start from a
    // spawner that is already in the job.
    job->assign_process(spawner->pid());
    std::ofstream(temp.path() / "go") << "go";
    const std::int64_t late = read_pid(temp.path() / "late.pid");
    test::KillOnExit cleanup;
    cleanup.add(late);

    job->close();
    EXPECT_TRUE(test::wait_until([&] { return spawner->try_wait().has_value(); }, 30s));
    // Asked after the close, the job still tells whether it had a cgroup. Both outcomes are
    // accepted because write access to cgroups varies between machines.
    if (job->has_cgroup()) {
        EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(late); }, 30s));
    } else {
        EXPECT_TRUE(test::process_alive(late));
    }
}

// The owner's death, however it comes, ends what it assigned to its job.
TEST(ProcessJobTest, AProcessAssignedToAJobEndsWhenTheJobsOwnerIsKilled)
{
    test::TempDir temp;
    auto owner = make_process_launcher()->start_in_job({{VELMORA_PLATFORM_HELPER, "job-assign", temp.path()}, {}, {}});
    const std::int64_t assigned = read_pid(temp.path() / "assigned.pid");
    test::KillOnExit cleanup;
    cleanup.add(assigned);
    // The sleeper's own report only shows that it runs. This one is written after the assignment,
    // so the owner is not killed before the job holds the process.
    ASSERT_EQ(test::wait_for_file(temp.path() / "assign.result", 30s), "assigned");
    ASSERT_TRUE(test::process_alive(assigned));

    owner->kill();
    EXPECT_EQ(owner->wait(), 128 + SIGKILL);
    EXPECT_TRUE(test::wait_until([&] { return !test::process_alive(assigned); }, 30s));
}

TEST(ProcessJobTest, AssigningAProcessThatDoesNotExistOrANonProcessHandleFails)
{
    auto ended = make_process_launcher()->start_in_job({{VELMORA_PLATFORM_HELPER, "exit", "0"}, {}, {}});
    // Once waited for, the process is gone completely and its id no longer names even a zombie.
    ASSERT_EQ(ended->wait(), 0);
    auto job = make_process_job(false);
    // Zero and negative numbers address process groups in kill, so they must not pass as ids. The
    // last value, 2 to the power 40, would become 0 if cut to 32 bits.
    for (const std::int64_t pid : {ended->pid(), std::int64_t{0}, std::int64_t{-4}, std::int64_t{1} << 40}) {
        SCOPED_TRACE(pid);
        expect_os_error([&] { job->assign_process(pid); },
                        "No existe un proceso con el identificador " + std::to_string(pid));
    }
    test::TempDir temp;
    const support::FileDescriptor file(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // One value is no descriptor at all, and the other is a valid one that refers to a folder.
    for (const int handle : {-1, file.get()}) {
        SCOPED_TRACE(handle);
        expect_os_error([&] { job->assign_process_handle(handle); }, "El handle no corresponde a un proceso");
    }
    // Refused assignments leave the job usable.
    EXPECT_TRUE(job->is_open());
}

// Only this process's own tree may join: the keeper ends what joined and the group it leads, so init (whose group
// id -1 would name every process this user may signal), this process or a stranger must be refused before anything
// reaches the keeper. A stranger here is a sleeper of ours that broke away, so nothing else could ever be signalled.
TEST(ProcessJobTest, OnlyDescendantsOfTheCallerMayBeAssigned)
{
    test::TempDir temp;
    auto launcher = make_process_launcher();
    const std::int64_t stranger =
        launcher->start_breakaway({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "stranger"}, {}, {}});
    test::KillOnExit cleanup;
    cleanup.add(stranger);
    ASSERT_EQ(read_pid(temp.path() / "stranger.pid"), stranger);
    auto child = launcher->start_in_job({{VELMORA_PLATFORM_HELPER, "sleeper", temp.path(), "child"}, {}, {}});
    ASSERT_EQ(read_pid(temp.path() / "child.pid"), child->pid());

    const auto not_ours = [](std::int64_t pid) {
        return "El proceso con el identificador " + std::to_string(pid) + " no desciende de este proceso";
    };
    struct Case
    {
        const char* name;
        std::int64_t pid;
        std::string refusal;
    };
    const Case cases[] = {
        {"no process", 0, "No existe un proceso con el identificador 0"},
        {"every process", -1, "No existe un proceso con el identificador -1"},
        {"init", 1, not_ours(1)},
        {"this process", ::getpid(), not_ours(::getpid())},
        {"a process outside this tree", stranger, not_ours(stranger)},
    };
    // The check on ancestry must hold in the same way with and without a cgroup.
    for (const JobContainment containment : {JobContainment::PROCESS_ONLY, JobContainment::CGROUP_WHEN_WRITABLE}) {
        auto job = make_process_job(false, containment);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            expect_os_error([&] { job->assign_process(c.pid); }, c.refusal);
            // No handle can be opened for 0 or -1, so those cases are tried by id only.
            if (c.pid > 0) {
                const support::FileDescriptor handle(
                    static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(c.pid), 0U)));
                ASSERT_TRUE(handle.valid());
                // The refusal names the same id, so a handle is traced back to its process and
                // passes the same check.
                expect_os_error([&] { job->assign_process_handle(handle.get()); }, c.refusal);
            }
        }
        EXPECT_TRUE(job->is_open());
        job->close();
    }
    EXPECT_TRUE(test::process_alive(stranger)) << "a refused process is never signalled";

    // A child of ours still joins, and ends with the job.
    auto job = make_process_job(false, JobContainment::PROCESS_ONLY);
    // A positive case after the refusals, to show that the check does not simply turn everyone
    // away.
    job->assign_process(child->pid());
    job->close();
    EXPECT_TRUE(test::wait_until([&] { return child->try_wait().has_value(); }, 30s));
    EXPECT_EQ(child->try_wait(), 128 + SIGKILL);
    EXPECT_TRUE(test::process_alive(stranger));
}

TEST(ProcessLauncherTest, ExitCodesCountASignalAs128PlusItsNumber)
{
    struct Case
    {
        const char* mode;
        const char* value;
        int exit_code;
    };
    // Ordinary exit codes pass through unchanged, while signal 15 gives 143 and signal 6 gives
    // 134.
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
        // The code is kept after the process has been waited for, so a later query still finds it.
        EXPECT_EQ(child->try_wait(), c.exit_code);
        // Killing a process that has already ended must be accepted quietly.
        EXPECT_NO_THROW(child->kill());
    }
}

TEST(ProcessLauncherTest, ArgumentsEnvironmentAndFolderReachTheProgramAsGiven)
{
    test::TempDir temp;
    const auto report = temp.path() / "described";
    // Each of these would be split, expanded, dropped or run if the arguments passed through a
    // shell.
    const std::vector<std::string> tricky = {"two words", "", "a;b", "$(touch pwned)", "'quoted\"", "*"};
    LaunchRequest request;
    request.argv = {VELMORA_PLATFORM_HELPER, "describe", report.string(), "HELPER_VALUE"};
    request.argv.insert(request.argv.end(), tricky.begin(), tricky.end());
    request.environment = std::vector<std::string>{"HELPER_VALUE=dato ñ"};
    request.working_dir = temp.path();

    EXPECT_EQ(make_process_launcher()->start_in_job(request)->wait(), 0);
    // The helper writes its folder, then the variable, then each argument in brackets, which makes
    // the empty one visible as [].
    std::string expected = temp.path().string() + "\ndato ñ\n";
    for (const auto& argument : tricky) {
        expected += "[" + argument + "]\n";
    }
    // No waiting time is needed, because the program has exited and its report is complete.
    EXPECT_EQ(test::wait_for_file(report, 0s), expected);
    // The working folder is the temporary one, so a shell running the touch argument would have
    // left its file here.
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
    // The failures arise at different points: finding the program, executing it, entering the
    // working folder, or having nothing to run. The row called not executable uses a folder as the
    // program.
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
        // The start call itself must throw. A child that failed and merely returned an exit code
        // would look like a program that had run.
        EXPECT_THROW(launcher->start_in_job(c.request), domain::OsError);
        EXPECT_THROW(launcher->start_breakaway(c.request), domain::OsError);
    }
}

} // namespace
} // namespace velmora::infrastructure
