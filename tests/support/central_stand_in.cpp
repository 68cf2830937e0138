/*
 * Spawns a program with its standard output joined to a pipe, reads "key=value" lines from that
 * pipe into a map, and later ends the program and collects its exit status. The constructor does
 * the spawning and blocks until the token_file line has arrived; the destructor goes through the
 * same stop() that callers can use earlier.
 */
#include "central_stand_in.h"

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

namespace {

// Generous: a loaded machine running sanitizer builds starts the program slowly.
constexpr int kAnnouncementWaitMs = 20000;

} // namespace

CentralStandIn::CentralStandIn(const std::filesystem::path& program,
                               const std::filesystem::path& state_dir,
                               const std::vector<std::string>& extra_arguments)
{
    int ends[2];
    // O_CLOEXEC keeps both original pipe ends out of the child; the copy that dup2 places on
    // standard output does not carry the flag and stays open there.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> arguments{program.string(), "--state-dir", state_dir.string()};
    // All arguments are in place before argv takes pointers into them, since growing the vector
    // later would leave those pointers dangling.
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&m_pid, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    m_output = ends[0];
    if (spawned != 0) {
        ::close(m_output);
        throw std::runtime_error("the stand-in did not start");
    }
    m_guard.add(m_pid);
    // The destructor does not run for an object whose constructor throws, so the process and the
    // pipe end are released here by hand.
    try {
        read_announcement();
    } catch (...) {
        stop();
        ::close(m_output);
        throw;
    }
}

CentralStandIn::~CentralStandIn()
{
    stop();
    ::close(m_output);
}

const std::string& CentralStandIn::value(const std::string& key) const
{
    return m_values.at(key);
}

int CentralStandIn::stop()
{
    // A reaped pid may be given to another process, so a second call returns the kept status and
    // sends no signal.
    if (m_reaped) {
        return m_status;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    // A process ended by SIGTERM (15) reports 128 + 15 = 143, while a normal exit reports its own
    // code.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_status;
}

void CentralStandIn::read_announcement()
{
    std::string text;
    std::string seen;
    while (!m_values.contains("token_file")) {
        pollfd ready{m_output, POLLIN, 0};
        // The limit applies to each wait, so a program that keeps writing can take longer in
        // total.
        if (::poll(&ready, 1, kAnnouncementWaitMs) <= 0) {
            throw std::runtime_error("the stand-in announced nothing: " + seen);
        }
        char buffer[512];
        const auto count = ::read(m_output, buffer, sizeof(buffer));
        if (count <= 0) {
            throw std::runtime_error("the stand-in ended early: " + seen);
        }
        text.append(buffer, static_cast<std::size_t>(count));
        seen.append(buffer, static_cast<std::size_t>(count));
        // Whole lines only; a line cut by the read waits for its end.
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            if (const auto equals = line.find('='); equals != std::string::npos) {
                m_values[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
    }
}

} // namespace velmora::test
