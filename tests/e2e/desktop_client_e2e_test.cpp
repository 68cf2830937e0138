// The built program on a virtual X display (ctest runs this binary under xvfb-run), driven with xdotool through the
// start-up dialogs; it asserts on exit codes, files and the database. Skipped where there is no display or no xdotool.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/diagnostics/technical_diagnostics.h"

extern char** environ;

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Clave-Segura-2024";
constexpr const char* kSetupTitle = "^Configuración inicial segura$";
constexpr const char* kSetupBoxTitle = "^Configuración inicial$";
constexpr const char* kLoginTitle = "^Iniciar sesión$";

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Runs a shell command of this test's own making and returns what it printed.
std::string shell(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    return output;
}

bool xdotool_available()
{
    return std::getenv("DISPLAY") != nullptr && std::system("command -v xdotool >/dev/null 2>&1") == 0;
}

/// The first visible window whose title matches, once it shows up within `limit`.
std::optional<std::string> wait_for_window(const char* title_pattern, std::chrono::seconds limit = 60s)
{
    const std::string output = shell("timeout " + std::to_string(limit.count()) +
                                     " xdotool search --sync --onlyvisible --name '" + title_pattern + "' 2>/dev/null");
    const auto end = output.find('\n');
    if (output.empty() || end == 0) {
        return std::nullopt;
    }
    return output.substr(0, end);
}

void focus(const std::string& window)
{
    shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
}

void press(const std::string& window, const char* key)
{
    focus(window);
    shell(std::string("xdotool key ") + key);
}

/// Types each text into the next field of the focused window, Tab between them.
void type_fields(const std::string& window, const std::vector<std::string>& texts)
{
    focus(window);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            shell("xdotool key Tab");
        }
        shell("xdotool type --delay 5 '" + texts[i] + "'");
    }
}

/// A started program whose exit can be awaited; killed when the test ends without it.
class Program
{
public:
    Program(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)
    {
        std::map<std::string, std::string> merged;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const auto equals = text.find('=');
            merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
        }
        for (const auto& [name, value] : environment) {
            merged[name] = value;
        }
        std::vector<std::string> env_texts;
        for (const auto& [name, value] : merged) {
            env_texts.push_back(name + "=" + value);
        }
        std::vector<char*> env;
        for (auto& text : env_texts) {
            env.push_back(text.data());
        }
        env.push_back(nullptr);
        std::vector<std::string> args = arguments;
        std::vector<char*> argv;
        for (auto& argument : args) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) {
            throw std::runtime_error("could not start " + arguments[0]);
        }
        m_guard.add(m_pid);
    }

    pid_t pid() const
    {
        return m_pid;
    }

    /// The exit code (128 + N for signal N), or none when it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = 0;
    KillOnExit m_guard;
};

class DesktopClientE2eTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!xdotool_available()) {
            GTEST_SKIP() << "needs a display and xdotool (ctest runs this under xvfb-run)";
        }
    }

    std::map<std::string, std::string> client_environment() const
    {
        return {{"ATTENDANCE_HOME", m_home.string()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS", "0"},
                // The kiosk page's map and geocoder stay on this computer.
                {"ATTENDANCE_MAP_TILE_URL", "https://127.0.0.1:9/{z}/{x}/{y}.png"},
                {"ATTENDANCE_GEOCODING_URL", "https://127.0.0.1:9/search"}};
    }

    Program start_client()
    {
        return Program({VELMORA_EXECUTABLE}, client_environment());
    }

    std::int64_t user_count() const
    {
        sqlite3* db = nullptr;
        std::int64_t count = -1;
        const std::string file = (m_home / "data" / "attendance.db").string();
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM users", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                count = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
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

    /// The login dialog up to the main window; returns the main window.
    std::optional<std::string> sign_in()
    {
        const auto login = wait_for_window(kLoginTitle);
        if (!login) {
            return std::nullopt;
        }
        type_fields(*login, {"admin", kPassword});
        press(*login, "Return");
        return wait_for_window("Horalis");
    }

    TempDir m_temp;
    fs::path m_home = m_temp.path() / "home";
};

TEST_F(DesktopClientE2eTest, RunScriptLinksTheStandInSoTheFirstAdministratorCanSignIn)
{
    Program run({VELMORA_SOURCE_DIR "/scripts/run"},
                {{"ATTENDANCE_HOME", m_home.string()},
                 {"QT_QPA_PLATFORM", "xcb"},
                 {"VELMORA_SKIP_BUILD", "1"},
                 {"VELMORA_BUILD_DIR", VELMORA_BUILD_DIR}});

    const auto setup = wait_for_window(kSetupTitle, 60s);
    ASSERT_TRUE(setup) << "the initial setup did not show within 60 s";
    EXPECT_TRUE(fs::exists(m_home / "data" / "control-channel.dpapi"));
    type_fields(*setup, {"admin", "Ana Administradora", "ana@empresa.com", kPassword, kPassword});
    press(*setup, "Return");
    const auto created = wait_for_window(kSetupBoxTitle);
    ASSERT_TRUE(created);
    press(*created, "Return");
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
    EXPECT_TRUE(queued("DIAGNOSTICS_MONITOR_STARTED"));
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

} // namespace
} // namespace velmora::test
