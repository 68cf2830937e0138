// The built program on the binary's virtual X display, driven with xdotool through the start-up dialogs; it asserts
// on exit codes, files and the database.

#include <csignal>
#include <string>

#include "e2e_harness.h"
#include "velmora/diagnostics/technical_diagnostics.h"

namespace velmora::e2e {
namespace {

using test::wait_for_file;
using test::wait_until;

class DesktopClientE2eTest : public E2eTest
{
protected:
    std::int64_t user_count() const
    {
        return query_int("SELECT COUNT(*) FROM users");
    }

    bool queued(const std::string& code) const
    {
        for (const auto& event : diagnostics::load_diagnostics_queue(m_home / "logs")) {
            if (event.code == code) {
                return true;
            }
        }
        return false;
    }
};

// Git in the home as in a checkout: only the tree's own .gitignore decides, not the user's or the system's settings.
std::string git(const fs::path& tree, const std::string& arguments)
{
    const std::string settings = "-c init.defaultBranch=main -c core.excludesFile=/dev/null -c user.name=e2e "
                                 "-c user.email=e2e@localhost";
    return shell("GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_SYSTEM=/dev/null git -C " + quoted(tree.string()) + " " +
                 settings + " " + arguments + " 2>&1");
}

TEST_F(DesktopClientE2eTest, RunScriptLinksTheStandInSoTheFirstAdministratorCanSignInAndLeavesTheTreeClean)
{
    // The home stands for the source tree a development run without ATTENDANCE_HOME writes into.
    fs::create_directories(m_home);
    fs::copy_file(VELMORA_SOURCE_DIR "/.gitignore", m_home / ".gitignore");
    for (const char* step : {"init -q", "add .gitignore", "commit -q -m tree"}) {
        ASSERT_EQ(git(m_home, step), "") << "git " << step;
    }

    Program run({VELMORA_SOURCE_DIR "/scripts/run"},
                {{"ATTENDANCE_HOME", m_home.string()},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"VELMORA_SKIP_BUILD", "1"},
                 {"VELMORA_BUILD_DIR", VELMORA_BUILD_DIR}});

    create_first_administrator();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(fs::exists(m_home / "data" / "control-channel.dpapi"));
    const auto main_window = sign_in();
    ASSERT_TRUE(main_window);
    EXPECT_EQ(user_count(), 1);
    const auto marker = wait_for_file(m_home / "logs" / diagnostics::kSessionMarkerFileName, 10s);
    ASSERT_TRUE(marker);
    EXPECT_NE(marker->find(R"("app_version":"0.2.57")"), std::string::npos) << *marker;

    // A client killed while signed in; the script then stops the stand-in as well.
    const std::string client_pid = shell("xdotool getwindowpid " + *main_window);
    ASSERT_FALSE(client_pid.empty());
    ::kill(std::stoi(client_pid), SIGKILL);
    EXPECT_EQ(run.wait_exit(), 128 + SIGKILL);
    const std::string endpoint = read_text(m_home / "central-stub" / "linked-endpoint");
    ASSERT_FALSE(endpoint.empty());
    const std::string port = endpoint.substr(endpoint.rfind(':') + 1, endpoint.find('\n') - endpoint.rfind(':') - 1);
    EXPECT_EQ(shell("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + port + "' 2>/dev/null && echo open"), "")
        << "the stand-in still serves";

    // Without the stand-in nothing is delivered, so the next sign-in leaves its reports in the queue.
    Program again = start_client();
    ASSERT_TRUE(sign_in());
    EXPECT_TRUE(wait_until([&] { return queued("PREVIOUS_SESSION_UNCLEAN"); }, 10s));
    EXPECT_TRUE(wait_until([&] { return queued("DIAGNOSTICS_MONITOR_STARTED"); }, 10s));

    // Nothing the runs, the script and the stand-in wrote shows up as a change of the tree.
    EXPECT_EQ(git(m_home, "status --porcelain --untracked-files=all"), "");
}

TEST_F(DesktopClientE2eTest, WithoutACentralLinkTheSetupStaysAndCancelLeavesNoUser)
{
    Program client = start_client();
    const auto setup = wait_for_window(kSetupTitle);
    ASSERT_TRUE(setup);
    type_fields(*setup, {"admin", "Ana Administradora", "ana@empresa.com", kPassword, kPassword});
    press(*setup, "Return");
    const auto refused = wait_for_window(kSetupBoxTitle);
    ASSERT_TRUE(refused);
    press(*refused, "Return");

    const auto again = wait_for_window(kSetupTitle, 10s);
    ASSERT_TRUE(again);
    EXPECT_EQ(user_count(), 0);
    press(*again, "Escape");
    EXPECT_EQ(client.wait_exit(), 0);
    EXPECT_EQ(user_count(), 0);
}

TEST_F(DesktopClientE2eTest, AnotherHolderOfTheLockIsToldAboutAndLeavesTheLogAlone)
{
    Program first = start_client();
    const auto setup = wait_for_window(kSetupTitle);
    ASSERT_TRUE(setup);
    const fs::path log = m_home / "logs" / "velmora.log";
    const auto log_size = fs::file_size(log);

    Program second = start_client();
    const auto told = wait_for_window("^Horalis$");
    ASSERT_TRUE(told);
    press(*told, "Return");
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(fs::file_size(log), log_size);
    press(*setup, "Escape");
    EXPECT_EQ(first.wait_exit(), 0);

    // The same when another process holds the lock file with flock.
    fs::path lock;
    for (const auto& entry : fs::directory_iterator(m_home / "data")) {
        if (entry.path().extension() == ".lock") {
            lock = entry.path();
        }
    }
    ASSERT_FALSE(lock.empty());
    // One process that keeps the lock until it is killed: the shell locks, then becomes sleep.
    Program holder({"/bin/bash", "-c", "exec 9>>\"$1\"; flock 9; exec sleep 60", "holder", lock.string()}, {});
    ASSERT_TRUE(
        wait_until([&] { return shell("flock -n '" + lock.string() + "' true || echo held") == "held\n"; }, 5s));
    const auto log_size_before = fs::file_size(log);
    Program third = start_client();
    const auto told_again = wait_for_window("^Horalis$");
    ASSERT_TRUE(told_again);
    press(*told_again, "Return");
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_EQ(fs::file_size(log), log_size_before);
    ::kill(holder.pid(), SIGTERM);
}

TEST_F(DesktopClientE2eTest, AnUnopenableDatabaseEndsWithOne)
{
    fs::create_directories(m_home / "data" / "attendance.db");
    Program client = start_client();

    const auto box = wait_for_window("^Inicio del programa$");
    ASSERT_TRUE(box);
    press(*box, "Return");

    EXPECT_EQ(client.wait_exit(), 1);
}

TEST_F(DesktopClientE2eTest, ClosedThroughTheWindowManagerTheSignedInClientEndsCleanly)
{
    const auto main_window = open_signed_in();
    ASSERT_TRUE(main_window);
    {
        auto s = step("the workspace switched through the automation hook");
        // The automation hook of a test build answers, and a switch of the workspace goes through it.
        ui({{"op", "set"}, {"name", "mainTabs"}, {"value", "Horarios"}});
        EXPECT_TRUE(wait_ui({{"op", "widgets"}, {"name", "schedulesTable"}},
                            [](const nlohmann::json& found) { return found.size() == 1; }));
        EXPECT_FALSE(automation_command(automation_socket(), {{"op", "click"}, {"name", "noSuchButton"}})["ok"]);
        screenshot("main-window");
    }
    auto s = step("close");
    close_and_expect_clean_exit(*main_window, client());
    EXPECT_TRUE(fs::exists(fs::path(VELMORA_BUILD_DIR) / "e2e" / "desktop" / "main-window.png"));
}

} // namespace
} // namespace velmora::e2e
