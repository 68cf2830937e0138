#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velmora/diagnostics/diagnostic_time.h"
#include "velmora/support/clock.h"

namespace velmora::diagnostics {

class LogHandler;
struct LogRecord;

// Technical events (errors, unclean exits, interface freezes) queued in the logs folder and sent one at a time, oldest
// first, through a sender the central link provides. Only an upper snake case code, a severity and a short Spanish
// message leave the machine; nothing here throws to its callers.

inline constexpr const char* kDiagnosticsQueueFileName = "pending_technical_diagnostics.json";
inline constexpr const char* kSessionMarkerFileName = "client_session_active.json";
inline constexpr std::size_t kMaxQueuedDiagnostics = 50;

// Safe forms applied to everything that enters the queue or the session marker.
/// Upper-cased, only letters, digits and "_", "APP_ERROR" when nothing is left, at most 80 characters.
std::string safe_code(std::string_view text);
/// Blank and control character runs collapsed to one blank and ends trimmed, at most 500 characters, "Evento técnico
/// sin detalle." when empty.
std::string safe_message(std::string_view text);
/// Only letters, digits, "_", blank and "-", trimmed, at most 80 characters, "desconocida" when nothing is left.
std::string safe_section(std::string_view text);
/// Upper-cased level name without blanks or control characters, "ERROR" when empty, at most 16 characters.
std::string safe_severity(std::string_view text);
/// Drops window titles and widget labels (the quoted "title=", "text=" and "window=" parts) from a UI activity
/// snapshot, keeping class names, object names and the rest.
std::string redact_ui_snapshot(std::string_view snapshot);
/// "0xC0000005-ACCESS_VIOLATION" and the like, from the exit code taken as an unsigned 32-bit number.
std::string exit_status_text(std::int64_t exit_code);

struct TechnicalEvent
{
    std::string event_id;
    std::string severity;
    std::string code;
    std::string message;
    std::string occurred_at;
};

/// Delivers one event (severity, code, message); true when the central service took it.
using DiagnosticsSender =
    std::function<bool(const std::string& severity, const std::string& code, const std::string& message)>;

struct DiagnosticsBridgeOptions
{
    /// UTC for the times written into the files, monotonic time for intervals; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    std::chrono::milliseconds idle_wait{15'000};
    std::chrono::milliseconds retry_wait{20'000};
    std::chrono::milliseconds stop_timeout{20'000};
};

/// The client's queue, its sender thread "technical-diagnostics" and the session marker. Thread-safe; the marker is
/// written from the UI thread only. A stop that times out leaves the thread running on state it shares ownership of,
/// so neither the bridge nor the process is harmed when it finishes later.
class RemoteDiagnosticsBridge
{
public:
    RemoteDiagnosticsBridge(std::filesystem::path logs_dir,
                            DiagnosticsSender sender,
                            DiagnosticsBridgeOptions options = {});
    ~RemoteDiagnosticsBridge();
    RemoteDiagnosticsBridge(const RemoteDiagnosticsBridge&) = delete;
    RemoteDiagnosticsBridge& operator=(const RemoteDiagnosticsBridge&) = delete;

    void start();
    /// Returns whether the sender thread ended in time; a clean stop that ended deletes the session marker.
    bool stop(bool clean);
    void report(std::string_view severity, std::string_view code, std::string_view message);
    /// Queues the record's technical code and summary (or its source location), never its message.
    void report_log_record(const LogRecord& record);
    /// Rewrites the marker with the safe section and the redacted snapshot, at most once per 10 seconds while the
    /// section stays the same.
    void update_runtime_context(std::string_view section, std::string_view snapshot);

    /// Log handler of level ERROR for the root logger; records logged on the sender thread never re-enter the queue.
    std::shared_ptr<LogHandler> handler() const;

    std::vector<TechnicalEvent> pending_events() const;
    int storage_failure_count() const;
    int delivery_failure_count() const;
    int handler_failure_count() const;

    struct Shared;

private:
    void write_marker(const std::string& section, const std::string& context);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<LogHandler> m_handler;
    std::thread m_thread;
    std::string m_started_at;
    std::string m_last_section;
    std::optional<std::chrono::steady_clock::time_point> m_last_context_write;
};

/// Appends a "WORKER_NATIVE_EXIT" event for a desktop client that ended abnormally; used by the supervisor after the
/// client process is gone. Never fails.
void queue_supervisor_exit(const std::filesystem::path& logs_dir,
                           std::int64_t exit_code,
                           std::int64_t uptime_seconds,
                           std::int64_t restart_attempt,
                           std::shared_ptr<const support::Clock> clock = nullptr);

/// The events of a queue file after the safe forms, oldest first; empty when missing or unreadable.
std::vector<TechnicalEvent> load_diagnostics_queue(const std::filesystem::path& logs_dir);

} // namespace velmora::diagnostics
