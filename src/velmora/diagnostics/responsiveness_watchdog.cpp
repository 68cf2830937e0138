/*
 * Compares the time of the last heartbeat with a monotonic clock and reports when the gap reaches
 * the timeout, then again when heartbeats resume. heartbeat() stores the time and section, run()
 * wakes at each check interval and calls check_once(), and the `reported` flag links the two so
 * that a lasting freeze is not reported at every check. This state lives in a Shared object that
 * the thread co-owns, so a thread that does not end in time can be detached and still find its
 * data valid. start() and stop() touch m_thread without a lock, so calls to them must not overlap.
 */
#include "velmora/diagnostics/responsiveness_watchdog.h"

#include <condition_variable>
#include <mutex>

#include "velmora/diagnostics/logging_config.h"
#include "velmora/diagnostics/technical_diagnostics.h"

namespace velmora::diagnostics {

struct UiResponsivenessWatchdog::Shared
{
    DiagnosticsReporter reporter;
    ThreadDumper dump_threads;
    double timeout_seconds = 15.0;
    WatchdogOptions options;

    std::atomic<std::int64_t> last_heartbeat_ns{0};
    std::atomic<bool> reported{false};
    // Separate from `mutex`, which covers only `stop` and `thread_running`, so a heartbeat never
    // waits for a start or stop in progress.
    mutable std::mutex section_mutex;
    std::string last_section = "inicio";

    std::mutex mutex;
    std::condition_variable signal;
    bool stop = false;
    bool thread_running = false;

    std::string section() const
    {
        std::lock_guard lock(section_mutex);
        return last_section;
    }

    static std::int64_t to_ns(std::chrono::steady_clock::time_point when)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    }

    void send(const std::string& severity, const std::string& code, const std::string& message)
    {
        try {
            if (reporter) {
                reporter(severity, code, message);
            }
        } catch (...) {
            // The reporter counts its own failures; the watchdog keeps watching.
        }
    }

    bool check_once(std::chrono::steady_clock::time_point now)
    {
        // With a 15.0 second timeout, a lag of 15,400,000,000 ns passes the test against 15e9, and
        // the integer division in the message below turns it into 15 seconds.
        const std::int64_t lag_ns = to_ns(now) - last_heartbeat_ns.load();
        if (static_cast<double>(lag_ns) < timeout_seconds * 1e9 || reported.load()) {
            return false;
        }
        // Two callers can both get past the load above, because check_once() is also public. The
        // exchange lets just one of them go on to dump and report.
        if (reported.exchange(true)) {
            return false;
        }
        std::string summary;
        try {
            if (dump_threads) {
                summary = dump_threads("UI_UNRESPONSIVE");
            }
        } catch (...) {
            summary.clear();
        }
        std::string message = "La interfaz no respondió durante " + std::to_string(lag_ns / 1'000'000'000) +
                              " segundos; última sección=" + section() + ".";
        if (!summary.empty()) {
            message += " Ruta técnica=" + summary + ".";
        }
        send("ERROR", "UI_UNRESPONSIVE", message);
        return true;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (signal.wait_for(lock, options.check_interval, [this] { return stop; })) {
                break;
            }
            // The check runs unlocked because a thread dump can take long. Holding the mutex would
            // keep stop() from even setting its flag and starting its timed wait.
            lock.unlock();
            check_once(options.clock->monotonic_now());
            lock.lock();
        }
        thread_running = false;
        lock.unlock();
        signal.notify_all();
    }
};

UiResponsivenessWatchdog::UiResponsivenessWatchdog(DiagnosticsReporter reporter,
                                                   ThreadDumper dump_threads,
                                                   double timeout_seconds,
                                                   WatchdogOptions options)
    : m_shared(std::make_shared<Shared>())
{
    if (!options.clock) {
        options.clock = support::system_clock();
    }
    m_shared->reporter = std::move(reporter);
    m_shared->dump_threads = std::move(dump_threads);
    // Shorter limits would mistake ordinary slow work for a freeze.
    m_shared->timeout_seconds = std::max(4.0, timeout_seconds);
    m_shared->options = std::move(options);
    m_shared->last_heartbeat_ns = Shared::to_ns(m_shared->options.clock->monotonic_now());
}

UiResponsivenessWatchdog::~UiResponsivenessWatchdog()
{
    if (m_thread.joinable()) {
        stop();
    }
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

void UiResponsivenessWatchdog::heartbeat(std::string_view section)
{
    const std::string safe = safe_section(section);
    // The new time is stored before `reported` is cleared below. In the reverse order a check in
    // between could see the old time with a cleared flag and report the same freeze twice.
    m_shared->last_heartbeat_ns = Shared::to_ns(m_shared->options.clock->monotonic_now());
    {
        std::lock_guard lock(m_shared->section_mutex);
        m_shared->last_section = safe;
    }
    if (m_shared->reported.exchange(false)) {
        m_shared->send("INFO",
                       "UI_RESPONSIVE_AGAIN",
                       "La interfaz volvió a responder después de un bloqueo; sección=" + safe + ".");
    }
}

void UiResponsivenessWatchdog::start()
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->thread_running) {
            return;
        }
        m_shared->stop = false;
        m_shared->thread_running = true;
    }
    // The previous thread has left its loop but may still be joinable, and assigning to a joinable
    // std::thread terminates the process.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    std::shared_ptr<Shared> keep = m_shared;
    try {
        m_thread = std::thread([keep] { run_thread_body("ui-responsiveness-watchdog", [&keep] { keep->run(); }); });
    } catch (...) {
        // A failed launch is not passed on to the caller. Resetting the flag lets a later start()
        // try again and keeps stop() from waiting for a thread that does not exist.
        std::lock_guard lock(m_shared->mutex);
        m_shared->thread_running = false;
    }
}

bool UiResponsivenessWatchdog::stop()
{
    bool ended = true;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->signal.notify_all();
        // Without a started thread the condition already holds, so stop() returns true at once.
        ended = m_shared->signal.wait_for(
            lock, m_shared->options.stop_timeout, [this] { return !m_shared->thread_running; });
    }
    if (!ended) {
        if (m_thread.joinable()) {
            m_thread.detach();
        }
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

bool UiResponsivenessWatchdog::check_once(std::optional<std::chrono::steady_clock::time_point> now)
{
    return m_shared->check_once(now.value_or(m_shared->options.clock->monotonic_now()));
}

double UiResponsivenessWatchdog::timeout_seconds() const
{
    return m_shared->timeout_seconds;
}

} // namespace velmora::diagnostics
