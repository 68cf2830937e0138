#include "virtual_display.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "process_probe.h"
#include "temp_dir.h"

extern char** environ;

namespace velmora::e2e {
namespace {

// Where the server writes its display number: the descriptor the child gets, named on its command line.
constexpr int kDisplayFd = 3;

} // namespace

VirtualDisplay::VirtualDisplay(const std::filesystem::path& log_file, std::chrono::milliseconds limit)
    : m_log_file(log_file)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the display number");
    }
    const int read_end = ends[0];
    const int write_end = ends[1];
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so only the write end's copy reaches the server.
    ::posix_spawn_file_actions_adddup2(&actions, write_end, kDisplayFd);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args{"Xvfb",
                                  "-displayfd",
                                  std::to_string(kDisplayFd),
                                  "-noreset",
                                  "-nolisten",
                                  "tcp",
                                  "-screen",
                                  "0",
                                  "1920x1200x24"};
    std::vector<char*> argv;
    for (auto& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int failed = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    if (failed != 0) {
        ::close(read_end);
        m_pid = 0;
        throw std::runtime_error("could not start Xvfb (run scripts/setup)");
    }

    // The number arrives once the server accepts connections; an end of the pipe first means it exited.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (number.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{read_end, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            ::close(read_end);
            fail("Xvfb named no display within " + std::to_string(limit.count()) + " ms");
        }
        char buffer[32];
        const ssize_t got = ::read(read_end, buffer, sizeof(buffer));
        if (got <= 0) {
            ::close(read_end);
            fail("Xvfb ended before it named a display");
        }
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(read_end);
    m_name = ":" + number.substr(0, number.find('\n'));

    // A round trip proves the server answers; the connection then stays open until the end.
    m_connection = ::xcb_connect(m_name.c_str(), nullptr);
    if (::xcb_connection_has_error(m_connection) != 0) {
        fail("could not connect to Xvfb on " + m_name);
    }
    const auto cookie = ::xcb_get_input_focus(m_connection);
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        ::xcb_get_input_focus_reply(m_connection, cookie, nullptr), &std::free);
    if (!reply) {
        fail("Xvfb on " + m_name + " did not answer a request");
    }
}

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

void VirtualDisplay::fail(const std::string& what)
{
    stop();
    std::ifstream in(m_log_file, std::ios::binary);
    const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    throw std::runtime_error(what + "; its output:\n" + output);
}

void VirtualDisplay::stop()
{
    if (m_connection != nullptr) {
        ::xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    if (m_pid == 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    const pid_t pid = m_pid;
    const bool ended =
        test::wait_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!ended) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = 0;
}

namespace {

// Every journey of this binary runs on the one display, which DISPLAY names for everything the tests start.
class DisplayEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        m_folder = std::make_unique<test::TempDir>();
        try {
            m_display = std::make_unique<VirtualDisplay>(m_folder->path() / "xvfb.log", std::chrono::seconds(60));
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        ::setenv("DISPLAY", m_display->name().c_str(), 1);
    }

    void TearDown() override
    {
        m_display.reset();
        m_folder.reset();
        ::unsetenv("DISPLAY");
    }

private:
    std::unique_ptr<test::TempDir> m_folder;
    std::unique_ptr<VirtualDisplay> m_display;
};

// gtest owns the environment; it is set up before the first test and torn down after the last.
[[maybe_unused]] testing::Environment* const kDisplayEnvironment =
    testing::AddGlobalTestEnvironment(new DisplayEnvironment);

} // namespace

} // namespace velmora::e2e
