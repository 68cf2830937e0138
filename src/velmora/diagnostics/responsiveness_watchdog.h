#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "velmora/diagnostics/diagnostic_time.h"
#include "velmora/support/clock.h"

namespace velmora::diagnostics {

/// Queues one technical event (severity, code, message); the diagnostics bridge's `report`.
using DiagnosticsReporter =
    std::function<void(const std::string& severity, const std::string& code, const std::string& message)>;
/// Writes a dump of every thread and returns its safe summary; `dump_all_thread_traces`.
using ThreadDumper = std::function<std::string(std::string_view reason)>;

struct WatchdogOptions
{
    /// Monotonic time for the heartbeat gaps; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    std::chrono::milliseconds check_interval{1'000};
    std::chrono::milliseconds stop_timeout{3'000};
};

/// Reports "UI_UNRESPONSIVE" once when the UI thread sends no heartbeat for the timeout (at least 4 seconds), and
/// "UI_RESPONSIVE_AGAIN" at the next heartbeat. Its thread "ui-responsiveness-watchdog" checks once a second.
class UiResponsivenessWatchdog
{
public:
    UiResponsivenessWatchdog(DiagnosticsReporter reporter,
                             ThreadDumper dump_threads,
                             double timeout_seconds = 15.0,
                             WatchdogOptions options = {});
    ~UiResponsivenessWatchdog();
    UiResponsivenessWatchdog(const UiResponsivenessWatchdog&) = delete;
    UiResponsivenessWatchdog& operator=(const UiResponsivenessWatchdog&) = delete;

    /// Called by the UI thread with the visible section.
    void heartbeat(std::string_view section);
    void start();
    /// Returns whether the thread ended in time.
    bool stop();
    /// One check; returns true when it reported a freeze.
    bool check_once(std::optional<std::chrono::steady_clock::time_point> now = std::nullopt);

    double timeout_seconds() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace velmora::diagnostics
