#pragma once

// What the end-to-end tests share: the built program started on a temporary data folder under the binary's own
// virtual X display (virtual_display.h), the central stand-in linked to it, windows found and driven with xdotool, a
// window manager for real close requests, screenshots for review, the log and the database read afterwards.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "central_stand_in.h"
#include "process_probe.h"
#include "temp_dir.h"

namespace velmora::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kAdminUser = "admin";
inline constexpr const char* kPassword = "Clave-Segura-2024";
inline constexpr const char* kSetupTitle = "^Configuración inicial segura$";
inline constexpr const char* kSetupBoxTitle = "^Configuración inicial$";
inline constexpr const char* kLoginTitle = "^Iniciar sesión$";
inline constexpr const char* kMainTitle = "Horalis";
/// The zone of the program's calendar: the desktop's local time (TZ) and the phones' wall time
/// (ATTENDANCE_TIMEZONE) both, and the test's own dates, so a run near midnight puts "today" on one day.
inline constexpr const char* kProgramZone = "America/Bogota";

/// Today on the program's calendar (in kProgramZone, which the tests pin for themselves and what they start).
std::chrono::sys_days program_today();

std::string read_text(const fs::path& path);

/// Runs a shell command of this test's own making and returns what it printed.
std::string shell(const std::string& command);

/// A text quoted for the shell.
std::string quoted(const std::string& text);

/// The first visible window whose title matches, once it shows up within `limit`.
std::optional<std::string> wait_for_window(const std::string& title_pattern, std::chrono::seconds limit = 60s);

/// True while a visible window with a matching title exists.
bool window_shown(const std::string& title_pattern);

void focus(const std::string& window);
void press(const std::string& window, const std::string& keys);

/// Types each text into the next field of the window, Tab between them.
void type_fields(const std::string& window, const std::vector<std::string>& texts);

/// A started program whose exit can be awaited; killed when the test ends without it.
class Program
{
public:
    /// `stdout_file`, when given, receives what the program prints.
    Program(const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment,
            const fs::path& stdout_file = {});

    pid_t pid() const
    {
        return m_pid;
    }

    /// The exit code (128 + N for signal N), or none when it still runs after `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit = 30s);

    /// The exit code once awaited, without waiting again.
    std::optional<int> exit_code() const
    {
        return m_exit;
    }

private:
    pid_t m_pid = 0;
    std::optional<int> m_exit;
    test::KillOnExit m_guard;
};

/// One command to the client's automation hook over its local socket; the hook's whole answer
/// ({"ok":..,"result"|"error":..}), or an error answer when the socket does not answer within `limit`.
nlohmann::json automation_command(const fs::path& socket, const nlohmann::json& command,
                                  std::chrono::milliseconds limit = 10s);

/// One condition on the client's widgets: a command to its automation hook and what the result must satisfy.
struct UiCondition
{
    nlohmann::json command;
    std::function<bool(const nlohmann::json&)> holds;
};

/// The program's end-to-end test: a temporary home, the stand-in, the client and the checks around them.
class E2eTest : public testing::Test
{
protected:
    /// A named step of a journey: every failure inside names it, and the first one adds the log's tail.
    class Step
    {
    public:
        Step(const E2eTest& test, std::string name);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        const E2eTest& m_test;
        std::string m_name;
        bool m_failed_before;
        testing::ScopedTrace m_trace;
    };

    /// `journey` names the folder of its screenshots under build/e2e/.
    explicit E2eTest(std::string journey = "desktop");
    void SetUp() override;

    [[nodiscard]] std::unique_ptr<Step> step(const std::string& name) const
    {
        return std::make_unique<Step>(*this, name);
    }

    /// The clients' environment, with `extra` added.
    std::map<std::string, std::string> client_environment(const std::map<std::string, std::string>& extra = {}) const;
    Program start_client(const std::map<std::string, std::string>& extra = {}) const;

    /// Starts the central stand-in on its own state folder (under the home, "central-stub") with `arguments` added
    /// and links the installation to it with `program` (as scripts/run does for a development run), so the first
    /// administrator can be created. Over TLS ("--tls") the clients are told to trust the stand-in's authority.
    void link_to_stand_in(const std::vector<std::string>& arguments = {}, const fs::path& program = VELMORA_EXECUTABLE);

    fs::path stand_in_state() const
    {
        return m_home / "central-stub";
    }

    /// Openbox on the display, so the main window can be closed as a user closes it.
    void start_window_manager();

    /// The initial setup's form filled and accepted, its confirmation dismissed.
    void create_first_administrator();

    /// The login dialog up to the main window; returns the main window.
    std::optional<std::string> sign_in(const std::string& user = kAdminUser, const std::string& password = kPassword);

    /// The journeys' opening, each part a named step: the stand-in linked (with `stand_in_arguments`), the window
    /// manager, `program` started with `environment` added to the client's (held by `client()`), the first
    /// administrator created and signed in. The main window; none after a failure.
    std::optional<std::string> open_signed_in(const std::map<std::string, std::string>& environment = {},
                                              const std::vector<std::string>& stand_in_arguments = {},
                                              const fs::path& program = VELMORA_EXECUTABLE);
    Program& client() const
    {
        return *m_client;
    }

    /// Asks the window manager to close `window`, then expects a clean exit of `client` for `user`.
    void close_and_expect_clean_exit(const std::string& window, Program& client, const std::string& user = kAdminUser);
    /// Expects `client` to end with 0 and its log and files to show the clean close of `user`'s session.
    void expect_clean_exit(Program& client, const std::string& user = kAdminUser);

    /// The automation hook's socket of the clients this test starts.
    fs::path automation_socket() const
    {
        return m_temp.path() / "automation.sock";
    }
    /// A command to the client's automation hook; its result, or null after a test failure naming the command.
    nlohmann::json ui(const nlohmann::json& command) const;
    /// Repeats a command until its answer's result satisfies `done`; false (and the last answer in the failure)
    /// when it does not within `limit`.
    bool wait_ui(const nlohmann::json& command,
                 const std::function<bool(const nlohmann::json&)>& done,
                 std::chrono::milliseconds limit = 30s) const;
    /// The same for conditions that must hold together; the failure shows each one's last answer.
    bool wait_ui(const std::vector<UiCondition>& conditions, std::chrono::milliseconds limit = 30s) const;
    /// Clicks the button `command` names. A message box the click opened (a refusal or an error instead of what
    /// the click was for) fails the test with its title and text; false then.
    bool click(nlohmann::json command) const;
    /// The message boxes the client shows, each as "title: text".
    std::vector<std::string> message_boxes() const;

    /// The whole screen into build/e2e/<journey>/<name>.png.
    void screenshot(const std::string& name) const;

    fs::path log_file() const
    {
        return m_home / "logs" / "velmora.log";
    }
    std::string log_tail(std::size_t lines = 40) const;

    fs::path database_file() const
    {
        return m_home / "data" / "attendance.db";
    }
    /// The first column of the first row of a read-only query of this test's own making, or none.
    std::optional<std::string> query_text(const std::string& sql) const;
    std::int64_t query_int(const std::string& sql) const;

    std::string m_journey;
    test::TempDir m_temp;
    // Inherited by everything the test starts, and the test's own local dates.
    test::ScopedEnv m_zone{"TZ", kProgramZone};
    test::ScopedEnv m_phone_zone{"ATTENDANCE_TIMEZONE", kProgramZone};
    fs::path m_home;
    std::map<std::string, std::string> m_stand_in_environment;
    std::unique_ptr<test::CentralStandIn> m_stand_in;
    std::unique_ptr<Program> m_window_manager;
    std::unique_ptr<Program> m_client;
};

} // namespace velmora::e2e
