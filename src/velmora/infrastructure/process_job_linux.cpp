/*
 * Starts programs on Linux and ends them together with a job. A launch prepares its strings first,
 * forks, and learns through a close-on-exec pipe whether the program could be executed. Children
 * started in the job go into a process-wide table with a sequence number; a job that this process
 * has joined remembers the number reached by then and, on closing, kills the children from that
 * number on. Processes named from outside by id or handle go to the job's AssignedProcesses
 * instead. Joining also sets a process-wide membership value that the launcher consults before
 * starting a program outside the job.
 */
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/domain/errors.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/infrastructure/process_job_keeper.h"
#include "velmora/support/posix_file.h"
#include "velmora/support/posix_process.h"

extern char** environ;

namespace velmora::infrastructure {
namespace {

using support::FileDescriptor;

// Processes started in the job by this process and not yet reaped, with the order in which they started: a job
// ends those started after the process joined it.
std::mutex s_members_mutex;
std::map<pid_t, std::uint64_t> s_members;
// The number the next child will take. With children 0, 1 and 2 started it holds 3, so a job
// joined now covers children from 3 on.
std::uint64_t s_next_sequence = 0;

// Held once for the whole process, not per job: the latest join sets it and closing a joined job
// returns it to NONE.
enum class JobMembership
{
    NONE,
    BREAKAWAY_ALLOWED,
    BREAKAWAY_FORBIDDEN,
};
std::atomic<JobMembership> s_membership{JobMembership::NONE};

std::uint64_t add_member(pid_t pid)
{
    std::lock_guard lock(s_members_mutex);
    const std::uint64_t sequence = s_next_sequence++;
    s_members[pid] = sequence;
    return sequence;
}

// Reads the counter without advancing it, so the value is an inclusive lower bound for children
// started afterwards.
std::uint64_t next_sequence()
{
    std::lock_guard lock(s_members_mutex);
    return s_next_sequence;
}

void forget_member(pid_t pid)
{
    std::lock_guard lock(s_members_mutex);
    s_members.erase(pid);
}

/// Everything the child needs, built before fork: after it only async-signal-safe calls are allowed.
struct PreparedLaunch
{
    std::string program;
    std::vector<std::string> arguments;
    // Points into the strings of `arguments`, as `envp` does into `environment`. Moving the struct
    // keeps those pointers valid because the vectors hand over their buffers; a copy would still
    // point into the source object.
    std::vector<char*> argv;
    std::vector<std::string> environment;
    std::vector<char*> envp;
    std::string working_dir;

    // An environment that was requested but is empty still leaves the closing null in `envp`, so
    // the child gets no variables; only when none was requested does it inherit `environ`.
    char* const* environment_pointer() const
    {
        return envp.empty() ? environ : const_cast<char* const*>(envp.data());
    }
};

PreparedLaunch prepare(const LaunchRequest& request)
{
    if (request.argv.empty() || request.argv.front().empty()) {
        throw domain::OsError("No se indicó el programa que se debe iniciar");
    }
    PreparedLaunch launch;
    launch.program = support::find_program(request.argv.front());
    launch.arguments = request.argv;
    for (auto& argument : launch.arguments) {
        launch.argv.push_back(argument.data());
    }
    launch.argv.push_back(nullptr);
    if (request.environment) {
        launch.environment = *request.environment;
        for (auto& entry : launch.environment) {
            launch.envp.push_back(entry.data());
        }
        launch.envp.push_back(nullptr);
    }
    // An empty path makes the child stay in the current directory, since exec_or_report then skips
    // chdir.
    launch.working_dir = request.working_dir.string();
    return launch;
}

// Reports from the starting side of a fork back to the caller, one fixed-size record per write so that records
// from two processes never interleave.
struct Report
{
    enum Kind : std::int32_t
    {
        EXEC_ERROR = 1,
        STARTED_PID = 2,
    };
    std::int32_t kind;
    // Set to 0 so that all 16 bytes of the record (4 + 4 + 8) have a defined value when they are
    // written raw to the pipe.
    std::int32_t padding;
    std::int64_t value;
};

void send_report(int fd, Report::Kind kind, std::int64_t value)
{
    const Report report{kind, 0, value};
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

// On success nothing is written: exec closes the pipe's write end and the reader sees its end
// without an error record. On failure errno travels back as the record's value.
[[noreturn]] void exec_or_report(const PreparedLaunch& launch, int report_fd)
{
    if (!launch.working_dir.empty() && ::chdir(launch.working_dir.c_str()) != 0) {
        send_report(report_fd, Report::EXEC_ERROR, errno);
        ::_exit(127);
    }
    ::execve(launch.program.c_str(), launch.argv.data(), launch.environment_pointer());
    send_report(report_fd, Report::EXEC_ERROR, errno);
    ::_exit(127);
}

struct ReportPipe
{
    FileDescriptor read_end;
    FileDescriptor write_end;

    ReportPipe()
    {
        int fds[2];
        // Close-on-exec is what ends read_reports after a successful start; without it the new
        // program would hold the write end and the caller would wait for as long as it ran.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw domain::OsError(std::string("No se pudo preparar el inicio del proceso: ") + std::strerror(errno));
        }
        read_end = FileDescriptor(fds[0]);
        write_end = FileDescriptor(fds[1]);
    }

    /// Reads every record until all writers have closed their end.
    std::vector<Report> read_reports()
    {
        std::vector<Report> reports;
        Report report{};
        for (;;) {
            const ssize_t got = ::read(read_end.get(), &report, sizeof report);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero bytes means that all writers are gone; a read error or an incomplete record
            // ends the list as well, keeping what came before.
            if (got != static_cast<ssize_t>(sizeof report)) {
                return reports;
            }
            reports.push_back(report);
        }
    }
};

[[noreturn]] void throw_start_error(const PreparedLaunch& launch, int error)
{
    throw domain::OsError("No se pudo iniciar el programa \"" + launch.arguments.front() +
                          "\": " + std::strerror(error));
}

class LinuxChildProcess final : public ChildProcess
{
public:
    explicit LinuxChildProcess(pid_t pid)
        : m_pid(pid)
    {}

    std::int64_t pid() const override
    {
        return m_pid;
    }

    // The first call reaps the child and stores its code; later calls return the stored one,
    // because the id may already belong to another process.
    int wait() override
    {
        if (!m_exit_code) {
            finish(*support::reap_child(m_pid, true));
        }
        return *m_exit_code;
    }

    std::optional<int> try_wait() override
    {
        if (!m_exit_code) {
            if (const auto code = support::reap_child(m_pid, false)) {
                finish(*code);
            }
        }
        return m_exit_code;
    }

    void kill() override
    {
        // Until it is reaped the id cannot belong to another process.
        if (!m_exit_code) {
            ::kill(m_pid, SIGKILL);
        }
    }

private:
    // Runs once the child has been reaped: from then on the kernel may reuse the id, so it must
    // leave the table that close() signals from.
    void finish(int code)
    {
        m_exit_code = code;
        forget_member(m_pid);
    }

    pid_t m_pid;
    std::optional<int> m_exit_code;
};

class LinuxProcessLauncher final : public ProcessLauncher
{
public:
    std::unique_ptr<ChildProcess> start_in_job(const LaunchRequest& request) override
    {
        const PreparedLaunch launch = prepare(request);
        ReportPipe pipe;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw_start_error(launch, errno);
        }
        if (pid == 0) {
            support::reset_child_signals();
            // The death signal follows the starting thread; if the parent is already gone it will never come.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
                ::_exit(127);
            }
            exec_or_report(launch, pipe.write_end.get());
        }
        // The parent's own copy must go before reading, or the pipe would never reach its end.
        pipe.write_end.close();
        // Entered before the result of exec is known, so a job closing on another thread meanwhile
        // already finds the child.
        add_member(pid);
        for (const Report& report : pipe.read_reports()) {
            if (report.kind == Report::EXEC_ERROR) {
                (void)support::reap_child(pid, true);
                forget_member(pid);
                throw_start_error(launch, static_cast<int>(report.value));
            }
        }
        return std::make_unique<LinuxChildProcess>(pid);
    }

    // Forks twice and returns the program's id, which the intermediate process reports. The id is
    // not added to `s_members`, so close() does not look for it there.
    std::int64_t start_breakaway(const LaunchRequest& request) override
    {
        if (s_membership.load() == JobMembership::BREAKAWAY_FORBIDDEN) {
            throw domain::OsError("El Job Object no permite iniciar procesos fuera de él");
        }
        const PreparedLaunch launch = prepare(request);
        ReportPipe pipe;
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw_start_error(launch, errno);
        }
        if (pid == 0) {
            // The intermediate process leaves at once, so the program is nobody's child to wait for.
            support::reset_child_signals();
            ::setsid();
            // Forked after setsid, so the program runs in the new session without leading it and
            // cannot acquire a controlling terminal by opening one.
            const pid_t program = ::fork();
            if (program < 0) {
                send_report(pipe.write_end.get(), Report::EXEC_ERROR, errno);
                ::_exit(1);
            }
            if (program == 0) {
                exec_or_report(launch, pipe.write_end.get());
            }
            send_report(pipe.write_end.get(), Report::STARTED_PID, program);
            ::_exit(0);
        }
        pipe.write_end.close();
        // The program's error and the intermediate's id may arrive in either order, so all records
        // are collected before any is judged.
        const std::vector<Report> reports = pipe.read_reports();
        (void)support::reap_child(pid, true);
        std::int64_t started = 0;
        for (const Report& report : reports) {
            if (report.kind == Report::EXEC_ERROR) {
                throw_start_error(launch, static_cast<int>(report.value));
            }
            if (report.kind == Report::STARTED_PID) {
                started = report.value;
            }
        }
        // No usable id arrived, for instance because the intermediate process died before
        // reporting; ECHILD stands in for the missing errno.
        if (started <= 0) {
            throw_start_error(launch, ECHILD);
        }
        return started;
    }
};

class LinuxProcessJob final : public ProcessJob
{
public:
    LinuxProcessJob(bool allow_explicit_breakaway, JobContainment containment)
        : m_allow_breakaway(allow_explicit_breakaway)
        , m_assigned(containment)
    {}

    ~LinuxProcessJob() override
    {
        try {
            close();
        } catch (...) {
            // Closing only sends signals; nothing is left to report to.
        }
    }

    bool is_open() const override
    {
        return m_open;
    }

    bool allows_explicit_breakaway() const override
    {
        return m_allow_breakaway;
    }

    void assign_current_process() override
    {
        require_open();
        // Orphans of the tree are handed to this process instead of leaving it.
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
            throw domain::OsError(std::string("PR_SET_CHILD_SUBREAPER: ") + std::strerror(errno));
        }
        // A repeated call keeps the first bound; taking a new one would drop the children started
        // between the two calls from the job.
        if (!m_members_from) {
            m_members_from = next_sequence();
        }
        s_membership.store(m_allow_breakaway ? JobMembership::BREAKAWAY_ALLOWED : JobMembership::BREAKAWAY_FORBIDDEN);
    }

    void assign_process(std::int64_t pid) override
    {
        require_open();
        // Closed on return, also when assign throws; the keeper holds its own duplicate, received
        // over the socket.
        const FileDescriptor handle(detail::open_process_handle(pid));
        m_assigned.assign(handle.get());
    }

    void assign_process_handle(NativeProcessHandle handle) override
    {
        require_open();
        m_assigned.assign(handle);
    }

    bool has_cgroup() const override
    {
        return m_assigned.has_cgroup();
    }

    std::int64_t detach_until_process_exit() override
    {
        require_open();
        // From here on close() and the destructor return at once, so neither ends the processes
        // left to run.
        m_open = false;
        // Children started in the job die with this process, and the keeper of the assigned ones ends them then.
        m_assigned.detach();
        return ::getpid();
    }

    // Ends the assigned processes first, waiting for their keeper, then signals this process's own
    // children. A second call does nothing.
    void close() override
    {
        if (!m_open) {
            return;
        }
        m_open = false;
        m_assigned.end_all();
        // Without a join there is no bound, and children in the table are left alone.
        if (!m_members_from) {
            return;
        }
        std::lock_guard lock(s_members_mutex);
        for (auto it = s_members.begin(); it != s_members.end();) {
            siginfo_t info{};
            // Still our child (running, or ended and not yet reaped): the id is safe to signal.
            if (::waitid(P_PID, static_cast<id_t>(it->first), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                // waitid fails when the id is no longer a child of this process, so the entry is
                // dropped without a signal.
                it = s_members.erase(it);
                continue;
            }
            // With a bound of 3, children numbered 3 and 4 are killed and number 2 lives on.
            // Killed ones stay in the table, still to be reaped through their ChildProcess.
            if (it->second >= *m_members_from) {
                ::kill(it->first, SIGKILL);
            }
            ++it;
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        s_membership.store(JobMembership::NONE);
    }

private:
    void require_open() const
    {
        if (!m_open) {
            throw domain::OsError(kJobNotOwnedMessage);
        }
    }

    bool m_allow_breakaway;
    bool m_open = true;
    // Empty until this process joins the job; then the sequence number of the first child that
    // belongs to it.
    std::optional<std::uint64_t> m_members_from;
    detail::AssignedProcesses m_assigned;
};

} // namespace

std::unique_ptr<ProcessLauncher> make_process_launcher()
{
    return std::make_unique<LinuxProcessLauncher>();
}

// The job is open from the start, but its keeper and cgroup are made only at the first assignment.
std::unique_ptr<ProcessJob> make_process_job(bool allow_explicit_breakaway, JobContainment containment)
{
    return std::make_unique<LinuxProcessJob>(allow_explicit_breakaway, containment);
}

} // namespace velmora::infrastructure
