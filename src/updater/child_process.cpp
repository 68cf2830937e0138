/*
 * Starts other programs by fork and exec, either waiting for them under a time limit or leaving
 * them on their own. Both ways build a PreparedLaunch in the parent, fork, and learn through a
 * ReportPipe whether exec worked: the child writes its errno there, while a successful exec closes
 * the pipe with nothing written. The programs get the filtered environment, /dev/null as input and
 * the parent's output and error streams.
 */
#include "updater/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"
#include "velmora/support/posix_process.h"

// POSIX leaves it to the program to declare this variable itself.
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
// For system headers that do not define the flag yet; the value is part of the kernel interface.
constexpr unsigned kCloseRangeCloexec = 1U << 2;
#else
constexpr unsigned kCloseRangeCloexec = CLOSE_RANGE_CLOEXEC;
#endif

bool is_secret_entry(std::string_view entry)
{
    for (const auto name : kSecretVariables) {
        // The "=" must follow the name directly, so a variable whose longer name merely begins
        // like one of these is kept. The size check comes first because it guards the index.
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
    // These pointers, and those in envp, lead into the strings of the vector declared just before,
    // so neither vector may change once the pointers are taken.
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    FileDescriptor null_input;

    explicit PreparedLaunch(const std::vector<std::string>& command)
    {
        if (command.empty() || command.front().empty()) {
            throw domain::OsError("No se indicó el programa que se debe iniciar");
        }
        // execve does not search PATH, so the program is located here, while allocating and
        // throwing are still possible. argv[0] stays as the caller wrote it.
        program = support::find_program(command.front());
        arguments = command;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        // execve finds the end of both arrays by a null pointer.
        argv.push_back(nullptr);
        environment = child_environment();
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // Close-on-exec applies to this descriptor only; the copy that dup2 puts on standard input
        // does not inherit it.
        null_input = FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!null_input.valid()) {
            support::throw_os_error("No se pudo abrir", "/dev/null", errno);
        }
    }
};

// The error number is passed in because it may come from the child through the pipe, where this
// process's errno says nothing.
[[noreturn]] void throw_start_error(const PreparedLaunch& launch, int error)
{
    throw domain::OsError("No se pudo iniciar el programa \"" + launch.program + "\": " + std::strerror(error));
}

// Tells a failed exec from a successful one. Both ends are close-on-exec, so success closes the
// child's write end and the reader sees end of file, while a failure sends one int first.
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
            // Blocks until the child has reported or all write ends are closed. An int is far
            // below PIPE_BUF, so it arrives whole or not at all.
            const ssize_t got = ::read(read_end.get(), &error, sizeof error);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got == static_cast<ssize_t>(sizeof error) ? error : 0;
        }
    }
};

// Runs in a forked child, so it uses nothing but write. Only an interrupted call is repeated;
// after any other failure the child simply exits.
void report_start_error(int fd, int error)
{
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

// Only standard output and error are handed down; every other descriptor closes at exec.
void keep_only_standard_streams()
{
    // The flag marks the descriptors from 3 up instead of closing them at once, because the report
    // pipe must stay usable until exec. If the kernel refuses the call, the loop below marks them
    // one by one up to 4095.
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
    // Ignored signals and the signal mask pass through exec, so this has to come before it.
    support::reset_child_signals();
    ::dup2(launch.null_input.get(), STDIN_FILENO);
    keep_only_standard_streams();
    ::execve(launch.program.c_str(), launch.argv.data(), const_cast<char* const*>(launch.envp.data()));
    // Reached only when execve failed, since a successful call does not return.
    report_start_error(report_fd, errno);
    ::_exit(127);
}

// Collects an ended child so that it leaves no zombie; its exit status is of no interest to the
// callers.
void reap(pid_t pid)
{
    (void)support::reap_child(pid, true);
}

} // namespace

std::vector<std::string> child_environment()
{
    std::vector<std::string> entries;
    // environ itself can be null, for instance after clearenv().
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!is_secret_entry(*entry)) {
            entries.emplace_back(*entry);
        }
    }
    return entries;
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
    // The parent's own copy would keep the pipe open, and the read below would never see end of
    // file.
    pipe.write_end.close();
    // This returns only after exec has succeeded or failed, so the time limit starts with the
    // program itself. A child that could not exec is reaped before the throw.
    if (const int error = pipe.read_start_error(); error != 0) {
        reap(pid);
        throw_start_error(launch, error);
    }

    const std::optional<int> exit_code = support::wait_child(pid, limit);
    // No value means the limit ran out. The negative number signals the whole group and the second
    // kill the child itself, in case the group could not be set; only then can the reap finish.
    if (!exit_code) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        reap(pid);
        // A limit of 1500 ms is shown as "1.5" and one of 120000 ms as "120".
        const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(limit).count();
        // As "%g" writes it, but never with the process locale's decimal comma.
        char text[64];
        const auto written = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 6);
        throw domain::TimeoutError("El programa \"" + launch.program + "\" no terminó dentro de " +
                                   std::string(text, written.ptr) + " segundos");
    }
    return *exit_code;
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
        // The second fork also means the program does not lead the new session, so it cannot pick
        // up a controlling terminal by opening one.
        const pid_t program = ::fork();
        if (program < 0) {
            // Goes through the same pipe as an exec failure, so the caller gets the same exception
            // for both.
            report_start_error(pipe.write_end.get(), errno);
            ::_exit(1);
        }
        if (program == 0) {
            exec_or_report(launch, pipe.write_end.get());
        }
        ::_exit(0);
    }
    pipe.write_end.close();
    // Two processes hold the write end now. The read ends when the intermediate one has exited and
    // the program has passed exec, or when either reports an error.
    const int error = pipe.read_start_error();
    // Reaps the intermediate process, which exits at once; this comes before the check so that a
    // failed start leaves no zombie either.
    reap(pid);
    if (error != 0) {
        throw_start_error(launch, error);
    }
}

bool wait_for_process_end(std::int64_t pid, std::chrono::milliseconds limit)
{
    // An empty result means that the process could not be watched, which counts as ended.
    return support::wait_process_end(pid, limit).value_or(true);
}

} // namespace velmora::updater
