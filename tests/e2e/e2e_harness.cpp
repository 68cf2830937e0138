#include "e2e_harness.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/diagnostics/technical_diagnostics.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace velmora::e2e {

std::chrono::sys_days program_today()
{
    // localtime_r need not read TZ again by itself.
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // `tm` counts years from 1900 and months from 0: tm_year 124, tm_mon 1 and tm_mday 29 give
    // 2024-02-29.
    return std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
}

// A file that cannot be opened reads as an empty string, so callers need no check of their own
// when a log may not exist.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns only what the command writes to standard output. Its exit status is dropped, and a pipe
// that cannot be opened looks like a command that printed nothing.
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

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so each one
// closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text) {
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return result + "'";
}

std::optional<std::string> wait_for_window(const std::string& title_pattern, std::chrono::seconds limit)
{
    // Polled rather than "search --sync": xdotool gives up at once when a window vanishes while it looks.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The body runs before the deadline is tested, so even a limit of zero gets one look.
    do {
        const std::string output =
            shell("xdotool search --onlyvisible --name " + quoted(title_pattern) + " 2>/dev/null");
        // xdotool prints one window id per line and the first is taken: "123\n456\n" gives "123".
        const auto end = output.find('\n');
        if (!output.empty() && end != 0) {
            return output.substr(0, end);
        }
        // Each look starts an xdotool, so looks are spaced wider than test::wait_until's.
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool window_shown(const std::string& title_pattern)
{
    return !shell("xdotool search --onlyvisible --name " + quoted(title_pattern) + " 2>/dev/null").empty();
}

// `--sync` waits until the focus has really moved; keys sent earlier could land in another window.
void focus(const std::string& window)
{
    shell("xdotool windowfocus --sync " + window + " 2>/dev/null");
}

// `xdotool key` is given no window here, so the keys go to whatever has the focus, and focusing
// has to come first.
void press(const std::string& window, const std::string& keys)
{
    focus(window);
    shell("xdotool key " + keys);
}

// Starts in the field that has the focus when the window opens, so the texts must follow the tab
// order. Five texts take four Tabs, and the focus stays in the last field.
void type_fields(const std::string& window, const std::vector<std::string>& texts)
{
    focus(window);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            shell("xdotool key Tab");
        }
        shell("xdotool type --delay 5 " + quoted(texts[i]));
    }
}

Program::Program(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment,
                 const fs::path& stdout_file)
{
    // The test process's own variables come first and the given ones replace those of the same
    // name. A map keeps each name once, so the child never sees two values for it.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        merged[name] = value;
    }
    // All texts are stored before any pointer is taken, since a growing vector moves its strings
    // and would leave earlier pointers dangling. The vector has to live until the spawn.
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
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!stdout_file.empty()) {
        ::posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // posix_spawn does not search PATH, so the first argument has to be a path to the program. It
    // returns the error number itself, with 0 for success.
    const int failed = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("could not start " + arguments[0]);
    }
    m_guard.add(m_pid);
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit)
{
    // A child can be reaped only once, so its exit code is kept and later calls return it without
    // waiting.
    if (m_exit) {
        return m_exit;
    }
    test::wait_until(
        [this] {
            int status = 0;
            // With WNOHANG the call returns 0 while the child runs and -1 on an error; both count
            // as not finished, and the result stays empty once the limit has passed.
            if (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
                return false;
            }
            // A death by signal is reported the way a shell does it: SIGKILL is 9 and gives 137.
            m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    return m_exit;
}

// Sends one command over a connection of its own and reads one line back. Connection trouble, a
// timeout and an unreadable answer all come back as an object with `ok` false and an `error`, so
// callers handle them like a command the client refused.
nlohmann::json automation_command(const fs::path& socket_path, const nlohmann::json& command,
                                  std::chrono::milliseconds limit)
{
    const auto failure = [](const std::string& text) { return nlohmann::json{{"ok", false}, {"error", text}}; };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path.string();
    // `>=` keeps one byte for the terminating zero, which the zeroed structure already supplies.
    if (path.size() >= sizeof(address.sun_path)) {
        return failure("socket path too long");
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return failure("no socket");
    }
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return failure("the hook does not listen at " + path);
    }
    const std::string line = command.dump() + "\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; without it
    // SIGPIPE would end the test binary. A partly sent line counts as a failure too.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return failure("could not send the command");
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (answer.find('\n') == std::string::npos) {
        // Each round waits only for what is left, so an answer arriving in pieces cannot stretch
        // the limit. Connecting and sending happen before the clock starts.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The remaining time is tested first because poll takes a negative timeout as waiting
        // without end.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            ::close(fd);
            return failure("no answer within " + std::to_string(limit.count()) + " ms");
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            ::close(fd);
            return failure("the hook closed the connection");
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Parsing without exceptions yields a discarded value for bad text. That is not an object, so
    // it becomes a failure that quotes the answer.
    const auto parsed = nlohmann::json::parse(answer.substr(0, answer.find('\n')), nullptr, false);
    return parsed.is_object() ? parsed : failure("not a JSON answer: " + answer);
}

// Remembers whether the test had already failed, so that the destructor reports only for a step
// that began without a failure. The trace puts the step's name on failures recorded while it
// lives.
E2eTest::Step::Step(const E2eTest& test, std::string name)
    : m_test(test)
    , m_name(std::move(name))
    , m_failed_before(testing::Test::HasFailure())
    , m_trace("e2e", 0, "step \"" + m_name + "\"")
{
}

E2eTest::Step::~Step()
{
    if (!m_failed_before && testing::Test::HasFailure()) {
        // A missing crash log reads as empty and is then left out of the report.
        const std::string crash = read_text(m_test.m_home / "logs" / "velmora_crash.log");
        std::string boxes;
        for (const auto& box : m_test.message_boxes()) {
            boxes += "\n  " + box;
        }
        ADD_FAILURE() << "step \"" << m_name << "\" failed; the log's tail:\n"
                      << m_test.log_tail() << (crash.empty() ? "" : "\nthe crash log:\n" + crash)
                      << (boxes.empty() ? "" : "\nthe client's open message boxes:" + boxes);
    }
}

E2eTest::E2eTest(std::string journey)
    : m_journey(std::move(journey))
    , m_home(m_temp.path() / "home")
{
}

void E2eTest::SetUp()
{
    // The binary's own server (virtual_display.h), set up before the first test.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the virtual display did not start";
    // The commands are chained with &&, so the status is 0 only when all four programs are found.
    ASSERT_EQ(std::system("command -v xdotool >/dev/null && command -v openbox >/dev/null && "
                         "command -v wmctrl >/dev/null && command -v xwd >/dev/null"),
              0)
        << "xdotool, openbox, wmctrl and xwd are missing: run scripts/setup";
    ASSERT_TRUE(fs::exists(fs::path("/usr/share/zoneinfo") / kProgramZone)) << "tzdata is missing: run scripts/setup";
    ::tzset();
}

std::map<std::string, std::string> E2eTest::client_environment(const std::map<std::string, std::string>& extra) const
{
    std::map<std::string, std::string> environment{
        {"ATTENDANCE_HOME", m_home.string()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS", "0"},
        // The kiosk page's map and geocoder stay on this computer.
        {"ATTENDANCE_MAP_TILE_URL", "https://127.0.0.1:9/{z}/{x}/{y}.png"},
        {"ATTENDANCE_GEOCODING_URL", "https://127.0.0.1:9/search"},
        {"VELMORA_AUTOMATION_SOCKET", automation_socket().string()},
        {"TZ", kProgramZone},
        {"ATTENDANCE_TIMEZONE", kProgramZone}};
    environment.insert(m_stand_in_environment.begin(), m_stand_in_environment.end());
    for (const auto& [name, value] : extra) {
        environment[name] = value;
    }
    return environment;
}

Program E2eTest::start_client(const std::map<std::string, std::string>& extra) const
{
    return Program({VELMORA_EXECUTABLE}, client_environment(extra));
}

void E2eTest::link_to_stand_in(const std::vector<std::string>& arguments, const fs::path& program)
{
    const fs::path state = stand_in_state();
    fs::create_directories(state);
    fs::permissions(state, fs::perms::owner_all);
    try {
        m_stand_in = std::make_unique<test::CentralStandIn>(VELMORA_BUILD_DIR "/bin/velmora-central-stub", state, arguments);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    const std::string url = m_stand_in->value("url");
    m_stand_in_environment["ATTENDANCE_VENDOR_PUBLIC_KEY_PATH"] = m_stand_in->value("vendor_public_key");
    if (m_stand_in->announced("ca_certificate")) {
        m_stand_in_environment["VELMORA_TEST_CA_FILE"] = m_stand_in->value("ca_certificate");
    }
    ASSERT_FALSE(url.empty());
    const fs::path link = state / "central-link.json";
    {
        // The inner block closes the stream, so the whole file is on disk before the provisioning
        // process reads it.
        std::ofstream out(link, std::ios::binary);
        // Both values go into the JSON as they are, so neither may hold a quote, a backslash or a
        // line break.
        out << R"({"endpoint":")" << url << R"(","token":")" << read_text(m_stand_in->value("token_file")) << "\"}\n";
    }
    Program provision({program.string(), "--provision-central-link", link.string()}, client_environment());
    ASSERT_EQ(provision.wait_exit(60s), 0) << "provisioning the central link failed";
    fs::remove(link);
}

void E2eTest::start_window_manager()
{
    // Openbox reads its configuration from the home it is given, so the user's own never applies.
    m_window_manager = std::make_unique<Program>(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                                                 std::map<std::string, std::string>{{"HOME", m_temp.path().string()}});
    // `wmctrl -m` names the running window manager, so this waits until Openbox has announced
    // itself and not merely until its process exists.
    ASSERT_TRUE(test::wait_until([] { return shell("wmctrl -m 2>/dev/null").find("Openbox") != std::string::npos; },
                                 30s))
        << "the window manager did not start";
}

// A failed ASSERT_ leaves only this method, so callers have to look at `HasFatalFailure()` before
// they go on.
void E2eTest::create_first_administrator()
{
    const auto setup = wait_for_window(kSetupTitle);
    ASSERT_TRUE(setup) << "the initial setup did not show";
    type_fields(*setup, {kAdminUser, "Ana Administradora", "ana@empresa.com", kPassword, kPassword});
    press(*setup, "Return");
    const auto created = wait_for_window(kSetupBoxTitle);
    ASSERT_TRUE(created) << "the setup's confirmation did not show";
    press(*created, "Return");
}

// Returns the main window's id, or nothing when the login or the main window does not appear in
// time. It records no failure itself; that is left to the caller.
std::optional<std::string> E2eTest::sign_in(const std::string& user, const std::string& password)
{
    const auto login = wait_for_window(kLoginTitle);
    if (!login) {
        return std::nullopt;
    }
    type_fields(*login, {user, password});
    press(*login, "Return");
    return wait_for_window(kMainTitle);
}

std::optional<std::string> E2eTest::open_signed_in(const std::map<std::string, std::string>& environment,
                                                    const std::vector<std::string>& stand_in_arguments,
                                                    const fs::path& program)
{
    {
        const auto s = step("the stand-in and the window manager");
        link_to_stand_in(stand_in_arguments, program);
        // A fatal failure while linking has only ended that call, so it is checked here before the
        // window manager starts, and again below before the client does.
        if (!HasFatalFailure()) {
            start_window_manager();
        }
    }
    if (HasFatalFailure()) {
        return std::nullopt;
    }
    m_client = std::make_unique<Program>(std::vector<std::string>{program.string()}, client_environment(environment));
    const auto s = step("the first administrator signs in");
    create_first_administrator();
    if (HasFatalFailure()) {
        return std::nullopt;
    }
    auto main_window = sign_in();
    // The failure is recorded but the empty result is still returned, so a test should check it
    // before using the window.
    EXPECT_TRUE(main_window) << "the main window did not show";
    return main_window;
}

void E2eTest::close_and_expect_clean_exit(const std::string& window, Program& client, const std::string& user)
{
    ASSERT_TRUE(m_window_manager) << "closing as a user needs the window manager";
    // `-c` asks the window manager to close the window, as its close button would, and `-i` makes
    // wmctrl read the argument as a window id instead of a title.
    shell("wmctrl -i -c " + window);
    expect_clean_exit(client, user);
}

void E2eTest::expect_clean_exit(Program& client, const std::string& user)
{
    const auto code = client.wait_exit(60s);
    ASSERT_TRUE(code) << "the client still runs after its main window was closed";
    EXPECT_EQ(*code, 0);
    // Read only after the process has ended, so the line written on quitting is already in the
    // file.
    const std::string log = read_text(log_file());
    EXPECT_NE(log.find("Application quitting by user=" + user), std::string::npos) << log_tail();
    EXPECT_FALSE(fs::exists(m_home / "logs" / diagnostics::kSessionMarkerFileName))
        << "the session marker of a clean close stays behind";
}

nlohmann::json E2eTest::ui(const nlohmann::json& command) const
{
    const auto answer = automation_command(automation_socket(), command);
    // An answer without `ok` counts as refused, and one without `error` is quoted whole. The null
    // returned then looks like a success that carried no result; only the recorded failure tells
    // them apart.
    if (!answer.value("ok", false)) {
        ADD_FAILURE() << "the command " << command.dump() << " failed: " << answer.value("error", answer.dump());
        return nullptr;
    }
    return answer.value("result", nlohmann::json());
}

bool E2eTest::wait_ui(const nlohmann::json& command,
                      const std::function<bool(const nlohmann::json&)>& done,
                      std::chrono::milliseconds limit) const
{
    return wait_ui(std::vector<UiCondition>{{command, done}}, limit);
}

// Succeeds only when all conditions hold in the same round. Each round sends every command again:
// if the first holds and the second does not, the first is repeated, so commands in a longer list
// should only read.
bool E2eTest::wait_ui(const std::vector<UiCondition>& conditions, std::chrono::milliseconds limit) const
{
    // Kept outside the polling function so that the last round's answers are still there for the
    // report.
    std::vector<nlohmann::json> last(conditions.size());
    std::vector<bool> held(conditions.size());
    if (test::wait_until(
            [&] {
                bool all = true;
                for (std::size_t i = 0; i < conditions.size(); ++i) {
                    last[i] = automation_command(automation_socket(), conditions[i].command);
                    // The condition is evaluated only on an accepted answer, so it never sees the
                    // result of a failed command.
                    held[i] = last[i].value("ok", false) && conditions[i].holds(last[i].value("result", nlohmann::json()));
                    all = all && held[i];
                }
                return all;
            },
            limit)) {
        return true;
    }
    std::string report;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        report += "\n  " + std::string(held[i] ? "held: " : "NOT held: ") + conditions[i].command.dump() +
                  "; the last answer: " + last[i].dump();
    }
    ADD_FAILURE() << "waited in vain on the client's widgets:" << report;
    return false;
}

std::vector<std::string> E2eTest::message_boxes() const
{
    std::vector<std::string> boxes;
    // Without a socket no client is listening, so there are no boxes to list. A failed query has
    // no `result` and gives an empty list as well, which lets a step ask even after the client has
    // died.
    if (!fs::exists(automation_socket())) {
        return boxes;
    }
    const auto answer = automation_command(automation_socket(), {{"op", "windows"}});
    for (const auto& window : answer.value("result", nlohmann::json::array())) {
        if (window.contains("message")) {
            boxes.push_back(window.value("text", "") + ": " + window.value("message", ""));
        }
    }
    return boxes;
}

bool E2eTest::click(nlohmann::json command) const
{
    command["op"] = "click";
    // Boxes open before the click are noted, so only one that appears afterwards is blamed on it.
    const auto before = message_boxes();
    if (const auto answer = automation_command(automation_socket(), command); !answer.value("ok", false)) {
        ADD_FAILURE() << "the click " << command.dump() << " failed: " << answer.value("error", answer.dump());
        return false;
    }
    // The click is queued ahead of this round trip, and a box it opens answers from its own loop.
    std::string opened;
    for (const auto& box : message_boxes()) {
        if (std::find(before.begin(), before.end(), box) == before.end()) {
            opened += "\n  " + box;
        }
    }
    if (!opened.empty()) {
        ADD_FAILURE() << "the click " << command.dump() << " opened a message box:" << opened;
        return false;
    }
    return true;
}

// Walks back from the end until it has passed one line break more than `lines`, because the last
// line ends with one too. For "a\nb\n" and one line it stops at the break after "a" and returns
// "b\n"; a shorter log is returned whole.
std::string E2eTest::log_tail(std::size_t lines) const
{
    const std::string text = read_text(log_file());
    std::size_t start = text.size();
    for (std::size_t found = 0; start > 0 && found <= lines;) {
        --start;
        if (text[start] == '\n') {
            ++found;
        }
    }
    return text.substr(start == 0 ? 0 : start + 1);
}

// Gives the first column of the first row. A NULL there becomes an empty string, while no row, bad
// SQL or a database that cannot be opened gives no value.
std::optional<std::string> E2eTest::query_text(const std::string& sql) const
{
    sqlite3* db = nullptr;
    std::optional<std::string> result;
    const std::string file = database_file().string();
    // Opened read-only, so a query neither changes the database nor creates one that is not there
    // yet.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The client may be writing to the same file, so a locked database is retried for up to
        // ten seconds.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // The text belongs to the statement and is gone once that is finalized, so it is
            // copied first.
            const auto* text = sqlite3_column_text(statement, 0);
            result = text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
        }
        sqlite3_finalize(statement);
    }
    // SQLite hands out a connection even when opening fails, so it is closed on both paths.
    sqlite3_close(db);
    return result;
}

// -1 stands for no row, NULL or an unreadable database, so it suits counts and other values that
// are not negative. Text that does not start with a number makes stoll throw.
std::int64_t E2eTest::query_int(const std::string& sql) const
{
    const auto text = query_text(sql);
    return text && !text->empty() ? std::stoll(*text) : -1;
}

} // namespace velmora::e2e
