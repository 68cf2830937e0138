#include "updater/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

extern char** environ;

namespace velmora::updater {

namespace {

using support::FileDescriptor;

// Neither the installer nor the client started here may see them.
constexpr std::array<std::string_view, 2> kSecretVariables = {
    "ATTENDANCE_MFA_MASTER_KEY",
    "ATTENDANCE_BACKUP_PASSWORD",
};

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned kCloseRangeCloexec = 1U << 2;
#else
constexpr unsigned kCloseRangeCloexec = CLOSE_RANGE_CLOEXEC;
#endif

bool is_secret_entry(std::string_view entry)
{
    for (const auto name : kSecretVariables) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return true;
        }
    }
    return false;
}

/// Everything the child needs, built before fork: after it only async-signal-safe calls are allowed.
struct PreparedLaunch
{
    std::string program;
    std::vector<std::string> arguments;
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    FileDescriptor null_input;

    explicit PreparedLaunch(const std::vector<std::string>& command)
    {
        if (command.empty() || command.front().empty()) {
            throw domain::OsError("No se indicó el programa que se debe iniciar");
        }
        program = find_program(command.front());
        arguments = command;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        environment = child_environment();
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        null_input = FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!null_input.valid()) {
            support::throw_os_error("No se pudo abrir", "/dev/null", errno);
        }
    }
};

[[noreturn]] void throw_start_error(const PreparedLaunch& launch, int error)
{
    throw domain::OsError("No se pudo iniciar el programa \"" + launch.program + "\": " + std::strerror(error));
}

struct ReportPipe
{
    FileDescriptor read_end;
    FileDescriptor write_end;

    ReportPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw domain::OsError(std::string("No se pudo preparar el inicio del proceso: ") + std::strerror(errno));
        }
        read_end = FileDescriptor(fds[0]);
        write_end = FileDescriptor(fds[1]);
    }

    /// The errno that the child reported before exec failed, or 0 once every writer has closed its end.
    int read_start_error()
    {
        int error = 0;
        for (;;) {
            const ssize_t got = ::read(read_end.get(), &error, sizeof error);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got == static_cast<ssize_t>(sizeof error) ? error : 0;
        }
    }
};

void report_start_error(int fd, int error)
{
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

void reset_signals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults
    {
    };
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP) {
            sigaction(signal_number, &defaults, nullptr);
        }
    }
}

// Only standard output and error are handed down; every other descriptor closes at exec.
void keep_only_standard_streams()
{
    if (::syscall(SYS_close_range, 3U, ~0U, kCloseRangeCloexec) == 0) {
        return;
    }
    for (int fd = 3; fd < 4096; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Runs in the child after fork: async-signal-safe calls only.
[[noreturn]] void exec_or_report(const PreparedLaunch& launch, int report_fd)
{
    reset_signals();
    ::dup2(launch.null_input.get(), STDIN_FILENO);
    keep_only_standard_streams();
    ::execve(launch.program.c_str(), launch.argv.data(), const_cast<char* const*>(launch.envp.data()));
    report_start_error(report_fd, errno);
    ::_exit(127);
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

int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw domain::OsError(std::string("No se pudo esperar el proceso: ") + std::strerror(errno));
        }
    }
    return exit_code_of(status);
}

FileDescriptor open_pidfd(std::int64_t pid)
{
    if (pid <= 0 || pid > INT_MAX) {
        errno = ESRCH;
        return FileDescriptor();
    }
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U)));
}

// True once the process behind `pidfd` has ended, false when `limit` ran out first.
bool wait_readable(const FileDescriptor& pidfd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd watch
        {
            pidfd.get(), POLLIN, 0
        };
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            throw domain::OsError(std::string("No se pudo esperar el proceso: ") + std::strerror(errno));
        }
    }
}

// Without pidfds (older kernels) an own child is polled instead.
bool wait_child_polling(pid_t pid, std::chrono::milliseconds limit, int& exit_code)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            exit_code = exit_code_of(status);
            return true;
        }
        if (got < 0 && errno != EINTR) {
            throw domain::OsError(std::string("No se pudo esperar el proceso: ") + std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::usleep(10'000);
    }
}

} // namespace

std::vector<std::string> child_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!is_secret_entry(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    return entries;
}

std::string find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    const std::string search = path != nullptr && path[0] != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= search.size()) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        const std::string folder = search.substr(start, end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info
        {
        };
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw domain::OsError("No se encontró el programa \"" + name + "\"");
}

int run_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    const PreparedLaunch launch(argv);
    ReportPipe pipe;
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw_start_error(launch, errno);
    }
    if (pid == 0) {
        // A group of its own, so that a run over its time is ended with everything it started.
        ::setpgid(0, 0);
        exec_or_report(launch, pipe.write_end.get());
    }
    ::setpgid(pid, pid);
    pipe.write_end.close();
    if (const int error = pipe.read_start_error(); error != 0) {
        reap(pid);
        throw_start_error(launch, error);
    }

    bool ended = false;
    int exit_code = 0;
    if (const FileDescriptor pidfd = open_pidfd(pid); pidfd.valid()) {
        ended = wait_readable(pidfd, limit);
        if (ended) {
            exit_code = reap(pid);
        }
    } else {
        ended = wait_child_polling(pid, limit, exit_code);
    }
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        reap(pid);
        const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
        char text[64];
        std::snprintf(text, sizeof text, "%g", seconds);
        throw domain::TimeoutError("El programa \"" + launch.program + "\" no terminó dentro de " + text + " segundos");
    }
    return exit_code;
}

void start_detached(const std::vector<std::string>& argv)
{
    const PreparedLaunch launch(argv);
    ReportPipe pipe;
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw_start_error(launch, errno);
    }
    if (pid == 0) {
        // The intermediate process leaves at once, so the program is adopted and nobody has to reap it.
        ::setsid();
        const pid_t program = ::fork();
        if (program < 0) {
            report_start_error(pipe.write_end.get(), errno);
            ::_exit(1);
        }
        if (program == 0) {
            exec_or_report(launch, pipe.write_end.get());
        }
        ::_exit(0);
    }
    pipe.write_end.close();
    const int error = pipe.read_start_error();
    reap(pid);
    if (error != 0) {
        throw_start_error(launch, error);
    }
}

bool wait_for_process_end(std::int64_t pid, std::chrono::milliseconds limit)
{
    const FileDescriptor pidfd = open_pidfd(pid);
    if (!pidfd.valid()) {
        return true;
    }
    return wait_readable(pidfd, limit);
}

} // namespace velmora::updater
