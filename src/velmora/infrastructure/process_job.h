#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::infrastructure {

inline constexpr const char* kJobNotOwnedMessage = "El Job Object ya no pertenece a esta instancia";

/// A process's native handle: a pidfd (pidfd_open), which names one process and never another that later gets the
/// same id.
using NativeProcessHandle = int;

/// Where a job puts the processes assigned to it (`ProcessJob::assign_process`).
enum class JobContainment
{
    /// A cgroup of the job's own when this process's cgroup v2 folder lets it make one; else the process alone.
    CGROUP_WHEN_WRITABLE,
    /// The process alone, and the process group it leads, never a cgroup.
    PROCESS_ONLY,
};

/// A program to start. Arguments are passed as they are: no shell ever sees them.
struct LaunchRequest
{
    /// argv[0] is the program: a path, or a bare name looked up in PATH.
    std::vector<std::string> argv;
    /// "NAME=value" entries; the caller's environment when unset.
    std::optional<std::vector<std::string>> environment;
    /// The caller's working folder when empty.
    std::filesystem::path working_dir;
};

/// A started process. Dropping the object neither waits for the process nor ends it.
class ChildProcess
{
public:
    virtual ~ChildProcess() = default;
    virtual std::int64_t pid() const = 0;
    /// Blocks until the process ends. Its exit code; 128 + N when signal N ended it.
    virtual int wait() = 0;
    /// The exit code when the process has ended, else nothing; never blocks.
    virtual std::optional<int> try_wait() = 0;
    /// Ends the process at once; does nothing once it has ended.
    virtual void kill() = 0;
};

/// Starts processes inside or outside the job of the calling process. Use it from the main thread only: a process
/// in the job is tied to the thread that started it.
class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;
    /// Starts a process that is killed as soon as the caller ends, however it ends; what it starts in the job the
    /// same way goes with it. Throws domain::OsError when the program cannot be started.
    virtual std::unique_ptr<ChildProcess> start_in_job(const LaunchRequest& request) = 0;
    /// Starts a process that breaks away: its own session, no tie to the caller, never a child of the caller (so
    /// nobody has to wait for it). Returns its process id. Throws domain::OsError when it cannot be started.
    virtual std::int64_t start_breakaway(const LaunchRequest& request) = 0;
};

std::unique_ptr<ProcessLauncher> make_process_launcher();

/// The job that ties a process tree to its root: once the root has joined, every process it starts in the job
/// ends when the root ends (kill on close), except processes started to break away.
///
/// A process started elsewhere joins with `assign_process` or `assign_process_handle`, and then ends when the job is
/// closed or when this process ends, however it ends. On Linux the job holds each one by a pidfd in a small keeper
/// process it forks at the first assignment; the keeper ends them all when its socket to this process closes (at
/// `close`, or by the kernel when this process dies) and then leaves. Which processes end with it:
/// - when this process's cgroup v2 folder is writable (root, or a delegated subtree) and the kernel offers
///   cgroup.kill, the job makes a cgroup of its own beside this process and moves each assigned process into it: the
///   assigned processes and everything they start afterwards (`has_cgroup` tells);
/// - otherwise the assigned process itself and, when it still leads its own process group at the end (and that
///   group is not this process's), every process of that group.
class ProcessJob
{
public:
    virtual ~ProcessJob() = default;
    /// True while this object owns the job.
    virtual bool is_open() const = 0;
    virtual bool allows_explicit_breakaway() const = 0;
    /// Makes the calling process the root of the job. Throws domain::OsError (kJobNotOwnedMessage when the job
    /// is no longer owned).
    virtual void assign_current_process() = 0;
    /// Puts a running process that this job did not start into the job (see the class comment). Only a descendant
    /// of this process may join: ending any other (init, the caller's parent, a stranger) or the group it leads would
    /// reach beyond the job. Throws domain::OsError: kJobNotOwnedMessage when the job is no longer owned; "No existe
    /// un proceso con el identificador N" when no process has the id; "El proceso con el identificador N no
    /// desciende de este proceso" for process 1, this process itself and every process outside its tree.
    virtual void assign_process(std::int64_t pid) = 0;
    /// The same for a process named by its pidfd; the job keeps a copy, the caller still owns `handle`. Throws
    /// domain::OsError: kJobNotOwnedMessage; "El handle no corresponde a un proceso" for any other descriptor; the
    /// refusal of a process outside this process's tree as above.
    virtual void assign_process_handle(NativeProcessHandle handle) = 0;
    /// True once assigned processes sit in a cgroup of the job's own (known from the first assignment on).
    virtual bool has_cgroup() const = 0;
    /// Gives up ownership: the job now lasts exactly as long as the process. Returns a non-zero value that
    /// identifies the job. Throws domain::OsError (kJobNotOwnedMessage) when the job is no longer owned.
    virtual std::int64_t detach_until_process_exit() = 0;
    /// When the job is owned: forgets it and ends every process this process started in the job and every process
    /// assigned to it; the assigned ones have been sent their end when it returns. Otherwise does nothing. Destroying
    /// an owned job closes it.
    virtual void close() = 0;
};

std::unique_ptr<ProcessJob> make_process_job(bool allow_explicit_breakaway = false,
                                             JobContainment containment = JobContainment::CGROUP_WHEN_WRITABLE);

} // namespace velmora::infrastructure
