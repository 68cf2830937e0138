#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/support/clock.h"

namespace velmora::bootstrap {

inline constexpr const char* kSupervisorLogName = "attendance_supervisor.log";
inline constexpr const char* kProcessTreeNotProtectedMessage = "No se pudo proteger el arbol de procesos del cliente";

/// When a crashed desktop client is started again.
struct RestartPolicy
{
    /// A run longer than this starts a new crash budget.
    double long_run_seconds = 600.0;
    /// Exits at most this long before the newest one count (exactly this long counts).
    double crash_window_seconds = 300.0;
    int crash_budget = 3;
    std::size_t history_size = 4;
    std::chrono::milliseconds restart_delay{2000};
};

/// The crash history: the monotonic times of the latest abnormal exits, oldest first.
class CrashHistory
{
public:
    explicit CrashHistory(RestartPolicy policy = {});

    /// Records an abnormal exit at `exit_time` after a run of `run_seconds`; a long run clears the history first.
    /// Returns the number of entries afterwards.
    std::size_t record_exit(double exit_time, double run_seconds);
    /// True when the exits within the crash window of the newest one reach the budget.
    bool budget_spent() const;
    std::size_t size() const
    {
        return m_exits.size();
    }

private:
    RestartPolicy m_policy;
    std::deque<double> m_exits;
};

/// "2026-03-10 08:15:02 | worker_exit=139 | restart=2" and a line feed.
std::string supervisor_log_line(const domain::LocalDateTime& local_time, int exit_code, std::size_t restart);

/// What the supervisor needs from the world; tests replace each part.
struct SupervisorEnvironment
{
    /// Starts workers in the supervisor's job.
    infrastructure::ProcessLauncher* launcher = nullptr;
    /// The worker's command line.
    infrastructure::LaunchRequest worker;
    std::filesystem::path logs_dir;
    /// Monotonic time for the run lengths, local time for the log line, UTC for the queued event; the system clock
    /// when null.
    std::shared_ptr<const support::Clock> clock;
    /// Waits; std::this_thread::sleep_for when empty.
    std::function<void(std::chrono::milliseconds)> sleep;
    /// Queues the technical event of an abnormal exit (exit code, run seconds, restart attempt);
    /// diagnostics::queue_supervisor_exit in the logs folder when empty.
    std::function<void(int, std::int64_t, std::int64_t)> queue_exit_event;
    /// Where a failure to append the log line is reported; standard error when null.
    std::ostream* error_stream = nullptr;
};

/// Starts the desktop client and restarts it after abnormal exits within the crash budget. Not thread-safe; run it
/// on the main thread.
class Supervisor
{
public:
    explicit Supervisor(SupervisorEnvironment environment, RestartPolicy policy = {});

    /// Returns 0 after a worker's 0, else the last worker's exit code once the budget is spent. A worker that cannot
    /// be started throws (domain::OsError).
    int run();

private:
    void append_log_line(int exit_code, std::size_t restart);

    SupervisorEnvironment m_env;
    RestartPolicy m_policy;
    CrashHistory m_history;
};

/// The supervisor role of the program: joins a job that allows breakaway (so the workers and what they start end
/// with the supervisor), then runs the supervisor over `worker_argv`. Throws domain::OsError when the process tree
/// cannot be protected or the worker cannot be started.
int run_supervisor(const std::vector<std::string>& worker_argv,
                   const std::filesystem::path& logs_dir,
                   RestartPolicy policy = {});

} // namespace velmora::bootstrap
