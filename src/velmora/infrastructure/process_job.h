#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::infrastructure {

inline constexpr const char* kJobNotOwnedMessage = "El Job Object ya no pertenece a esta instancia";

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
    /// Gives up ownership: the job now lasts exactly as long as the process. Returns a non-zero value that
    /// identifies the job. Throws domain::OsError (kJobNotOwnedMessage) when the job is no longer owned.
    virtual std::int64_t detach_until_process_exit() = 0;
    /// When the job is owned: forgets it and ends every process this process started in the job. Otherwise does
    /// nothing. Destroying an owned job closes it.
    virtual void close() = 0;
};

std::unique_ptr<ProcessJob> make_process_job(bool allow_explicit_breakaway = false);

} // namespace velmora::infrastructure
