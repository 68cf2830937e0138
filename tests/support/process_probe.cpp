/*
 * Looks at other processes through /proc and waits for conditions by polling. Liveness and parent
 * id both come from the stat text behind the command name, and an empty text stands for a process
 * that is gone. The file wait is built on the general polling loop, and the scope guard asks for
 * liveness before it sends SIGKILL.
 */
#include "process_probe.h"

#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>

namespace velmora::test {

namespace {

/// The fields of /proc/<pid>/stat after the command name, which is in parentheses and may itself hold blanks or
/// parentheses; empty when the process is gone.
std::string stat_after_name(std::int64_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return {};
    }
    // The last closing parenthesis ends the name, whatever the name holds: "42 (a) b) S 7" leaves
    // " S 7".
    const auto close = line.rfind(')');
    return close == std::string::npos ? std::string() : line.substr(close + 1);
}

} // namespace

bool process_alive(std::int64_t pid)
{
    std::istringstream fields(stat_after_name(pid));
    // Stays 0 when there is no text to read, which then counts as not alive. Z is an ended process
    // not yet reaped, X a dead one.
    char state = 0;
    fields >> state;
    return state != 0 && state != 'Z' && state != 'X';
}

std::int64_t parent_process(std::int64_t pid)
{
    std::istringstream fields(stat_after_name(pid));
    char state = 0;
    std::int64_t parent = 0;
    fields >> state >> parent;
    return parent;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // The steady clock keeps the limit right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Asked before the deadline is looked at, so even a limit of zero asks once.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit)
{
    // Only existence is awaited, so the writer must bring the file into place complete, for
    // example by a rename.
    if (!wait_until([&] { return std::filesystem::exists(file); }, limit)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

KillOnExit::~KillOnExit()
{
    for (const auto pid : m_pids) {
        // kill() takes 0 and negative numbers as process groups, so such ids must never reach it.
        if (pid > 0 && process_alive(pid)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
}

void KillOnExit::add(std::int64_t pid)
{
    m_pids.push_back(pid);
}

} // namespace velmora::test
