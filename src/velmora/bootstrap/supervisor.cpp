/*
 * Keeps a worker process running: a zero exit ends supervision, while another exit code is
 * recorded and followed by a delayed restart until too many crashes fall close together.
 * run_supervisor sets up the process job, then hands a launcher to Supervisor::run, which loops.
 * CrashHistory must record an exit before it is asked about the budget, because the newest exit is
 * both counted and used as the reference time.
 */
#include "velmora/bootstrap/supervisor.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "velmora/diagnostics/technical_diagnostics.h"
#include "velmora/domain/errors.h"
#include "velmora/support/clock.h"

namespace velmora::bootstrap {

CrashHistory::CrashHistory(RestartPolicy policy)
    : m_policy(policy)
{}

// A run strictly longer than long_run_seconds forgets earlier crashes, so its own exit counts as
// 1. The result is capped: with a history_size of 5, a sixth short run drops the oldest time and
// gives 5 again.
std::size_t CrashHistory::record_exit(double exit_time, double run_seconds)
{
    if (run_seconds > m_policy.long_run_seconds) {
        m_exits.clear();
    }
    m_exits.push_back(exit_time);
    while (m_exits.size() > m_policy.history_size) {
        m_exits.pop_front();
    }
    return m_exits.size();
}

// The window reaches back from the newest exit, not from the present. With a window of 60 seconds
// and a budget of 3, exits at 10, 50 and 65 have ages 55, 15 and 0, so the budget is spent.
// history_size must not be below crash_budget, or the count can never reach it.
bool CrashHistory::budget_spent() const
{
    if (m_exits.empty()) {
        return false;
    }
    const double newest = m_exits.back();
    const auto counted = std::count_if(
        m_exits.begin(), m_exits.end(), [&](double time) { return newest - time <= m_policy.crash_window_seconds; });
    return counted >= m_policy.crash_budget;
}

std::string supervisor_log_line(const domain::LocalDateTime& local_time, int exit_code, std::size_t restart)
{
    char stamp[32];
    std::snprintf(stamp,
                  sizeof stamp,
                  "%04d-%02d-%02d %02d:%02d:%02d",
                  local_time.date.year,
                  local_time.date.month,
                  local_time.date.day,
                  local_time.hour,
                  local_time.minute,
                  local_time.second);
    return std::string(stamp) + " | worker_exit=" + std::to_string(exit_code) +
           " | restart=" + std::to_string(restart) + "\n";
}

Supervisor::Supervisor(SupervisorEnvironment environment, RestartPolicy policy)
    : m_env(std::move(environment))
    , m_policy(policy)
    , m_history(policy)
{
    if (m_env.launcher == nullptr) {
        throw std::invalid_argument("Supervisor needs a process launcher");
    }
    // The default clock is filled in before the default exit callback below, which copies it.
    if (!m_env.clock) {
        m_env.clock = support::system_clock();
    }
    if (!m_env.sleep) {
        m_env.sleep = [](std::chrono::milliseconds delay) {
            std::this_thread::sleep_for(delay);
        };
    }
    if (!m_env.queue_exit_event) {
        m_env.queue_exit_event = [logs_dir = m_env.logs_dir,
                                  clock = m_env.clock](int code, std::int64_t uptime, std::int64_t attempt) {
            diagnostics::queue_supervisor_exit(logs_dir, code, uptime, attempt, clock);
        };
    }
}

int Supervisor::run()
{
    for (;;) {
        const double started = support::monotonic_seconds(m_env.clock->monotonic_now());
        const int exit_code = m_env.launcher->start_in_job(m_env.worker)->wait();
        if (exit_code == 0) {
            return 0;
        }
        const double ended = support::monotonic_seconds(m_env.clock->monotonic_now());
        const double run_seconds = std::max(0.0, ended - started);
        const std::size_t restart = m_history.record_exit(ended, run_seconds);
        // Both records precede the budget check, so the crash that ends supervision is recorded
        // too. The cast drops fractions: 12.9 seconds become 12.
        m_env.queue_exit_event(exit_code, static_cast<std::int64_t>(run_seconds), static_cast<std::int64_t>(restart));
        append_log_line(exit_code, restart);
        if (m_history.budget_spent()) {
            return exit_code;
        }
        m_env.sleep(m_policy.restart_delay);
    }
}

void Supervisor::append_log_line(int exit_code, std::size_t restart)
{
    try {
        std::filesystem::create_directories(m_env.logs_dir);
        std::ofstream log(m_env.logs_dir / kSupervisorLogName, std::ios::app | std::ios::binary);
        log << supervisor_log_line(m_env.clock->local_now(), exit_code, restart);
        log.flush();
        // A stream reports failure through its state, not by throwing, so it is checked after the
        // flush. The catch below keeps a failed write from ending supervision.
        if (!log) {
            throw std::system_error(std::make_error_code(std::errc::io_error), kSupervisorLogName);
        }
    } catch (const std::exception& error) {
        // Logging belongs to the worker's container; the supervisor can only tell its standard error.
        std::ostream& err = m_env.error_stream != nullptr ? *m_env.error_stream : std::cerr;
        err << "supervisor exit record could not be appended [SUPERVISOR_LOG_WRITE_FAILED]: " << error.what() << '\n';
    }
}

int run_supervisor(const std::vector<std::string>& worker_argv,
                   const std::filesystem::path& logs_dir,
                   RestartPolicy policy)
{
    auto job = infrastructure::make_process_job(true);
    // The supervisor joins the job before a worker is launched, and a failed detach throws before
    // the first start.
    job->assign_current_process();
    if (job->detach_until_process_exit() == 0) {
        throw domain::OsError(kProcessTreeNotProtectedMessage);
    }
    auto launcher = infrastructure::make_process_launcher();
    SupervisorEnvironment environment;
    environment.launcher = launcher.get();
    environment.worker.argv = worker_argv;
    environment.logs_dir = logs_dir;
    return Supervisor(std::move(environment), policy).run();
}

} // namespace velmora::bootstrap
