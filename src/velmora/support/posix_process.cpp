/*
 * Finds programs, prepares forked children and waits for processes to end. Waiting prefers a
 * pidfd, which poll reports as readable once the process has ended; own children are then reaped
 * with waitpid, which yields the exit code, while for other processes just the end is observed.
 * Limits are measured on the steady clock, so changes of the wall clock do not stretch or shorten
 * them.
 */
#include "velmora/support/posix_process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::support {

namespace {

[[noreturn]] void throw_wait_error()
{
    throw domain::OsError(std::string("No se pudo esperar el proceso: ") + std::strerror(errno));
}

FileDescriptor open_pidfd(std::int64_t pid)
{
    // The range is checked before the narrowing cast, which could otherwise turn a large id into
    // that of another process. ESRCH mirrors what the kernel reports for an unknown process.
    if (pid <= 0 || pid > INT_MAX) {
        errno = ESRCH;
        return FileDescriptor();
    }
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U)));
}

// True once the process behind `pidfd` has ended, false when `limit` ran out first.
bool wait_readable(const FileDescriptor& pidfd, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so a poll interrupted by signals resumes with the time that is
    // left and not with the full limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd watch
        {
            pidfd.get(), POLLIN, 0
        };
        // Clamped at 0 because poll takes a negative timeout as "wait without end".
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            throw_wait_error();
        }
    }
}

} // namespace

std::string find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    const std::string search = path != nullptr && path[0] != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The bound includes size() so that an empty last component counts: "/bin:" yields "/bin" and
    // then, at start 5, an empty folder, which is searched as ".".
    while (start <= search.size()) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        const std::string folder = search.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info
        {
        };
        // The regular-file test is needed because access with X_OK also succeeds for folders that
        // may be entered.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw domain::OsError("No se encontró el programa \"" + name + "\"");
}

int exit_code_of(int status)
{
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return 128;
}

std::optional<int> reap_child(std::int64_t pid, bool block)
{
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(static_cast<pid_t>(pid), &status, block ? 0 : WNOHANG);
        if (got == static_cast<pid_t>(pid)) {
            return exit_code_of(status);
        }
        // waitpid returns 0 just under WNOHANG, when the child exists but has not ended.
        if (got == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            throw_wait_error();
        }
    }
}

std::optional<int> wait_child(std::int64_t pid, std::chrono::milliseconds limit)
{
    if (const FileDescriptor pidfd = open_pidfd(pid); pidfd.valid()) {
        if (!wait_readable(pidfd, limit)) {
            return std::nullopt;
        }
        // The child has already ended, so this blocking call collects its status without a real
        // wait.
        return reap_child(pid, true);
    }
    // Without pidfds (older kernels) the child is polled instead.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Reaping comes before the deadline test, so even a limit of 0 notices a child that has
        // already ended.
        if (auto code = reap_child(pid, false)) {
            return code;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        ::usleep(10'000);
    }
}

std::optional<bool> wait_process_end(std::int64_t pid, std::chrono::milliseconds limit)
{
    const FileDescriptor pidfd = open_pidfd(pid);
    if (!pidfd.valid()) {
        return std::nullopt;
    }
    return wait_readable(pidfd, limit);
}

void reset_child_signals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults
    {
    };
    // exec resets caught signals by itself but keeps ignored ones ignored, hence the explicit
    // default for each.
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        // The system does not let the handling of these two be changed.
        if (signal_number != SIGKILL && signal_number != SIGSTOP) {
            sigaction(signal_number, &defaults, nullptr);
        }
    }
}

} // namespace velmora::support
