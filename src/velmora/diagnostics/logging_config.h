#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/stack_trace.h"

namespace velmora::diagnostics {

// Process-wide logging set-up: console, size-rotated log file and crash log for the process role, the fatal-signal
// handler and the hooks that log exceptions escaping the main flow or a thread. Configure and shut down on the main
// thread; everything else here may be called from any thread.

inline constexpr std::size_t kLogFileMaxBytes = 1'000'000;
inline constexpr int kLogFileBackups = 3;

struct LogFileNames
{
    std::string main_log;  ///< "velmora.log" or "attendance_qr_worker.log"
    std::string crash_log; ///< "velmora_crash.log" or "attendance_qr_worker_crash.log"
};

/// File names for the role named by ATTENDANCE_PROCESS_ROLE ("qr_kiosk" after trimming selects the kiosk worker's).
LogFileNames log_file_names_for_current_role();

/// Sets up logging in `logs_dir` (created when missing). Never throws: a file that cannot be opened leaves the console,
/// a crash log that cannot be opened leaves the process without fault handler and hooks.
void configure_logging(const std::filesystem::path& logs_dir);
/// Same, in the logs folder of the process-wide settings.
void configure_logging();

/// Closes the crash log (dropping recoverable fault records after a clean exit), puts the previous hooks back and
/// closes the handlers installed by configure_logging. Never throws.
void shutdown_logging(bool clean);

/// Text snapshot of the interface's recent activity, appended to critical records; empty function clears it.
using RuntimeContextProvider = std::function<std::string()>;
void set_runtime_context_provider(RuntimeContextProvider provider);
/// Empty, or "\nRuntime context:\n" and the provider's trimmed text.
std::string build_runtime_context_suffix();

/// Writes a dump of every thread's stack to the crash log (when open) and returns the safe all-thread summary.
std::string dump_all_thread_traces(std::string_view reason);

/// Logs an exception nobody handled (main flow or event dispatch) at CRITICAL with code "UNHANDLED_EXCEPTION".
/// `stack` is where it was thrown, innermost first, when known.
void log_unhandled_exception(std::exception_ptr error, const RawStack* stack = nullptr);
/// Logs an exception that ended a thread's body at CRITICAL with code "UNHANDLED_THREAD_EXCEPTION".
void log_unhandled_thread_exception(std::string_view thread_name, std::exception_ptr error);

/// Logs a failure that was caught and handled: "<message>: <type>: <text>", with the stack of this call on the lines
/// below (from where the exception was caught outwards: a C++ exception keeps no record of where it was thrown).
void log_exception(LogLevel level,
                   std::string_view logger,
                   std::string_view message,
                   std::exception_ptr error,
                   const LogExtras& extras = {},
                   const std::source_location& where = std::source_location::current());

/// Runs a thread's body under `name`: registers the name, gives the thread an alternate signal stack and logs an
/// exception that escapes the body instead of ending the process. Every thread of ours runs through this.
void run_thread_body(std::string_view name, const std::function<void()>& body);

// Safe summaries: file base names, function names and line numbers only, never data.

/// "Excepción no controlada tipo=<name>" and, with frames, "; ruta=" and the innermost 5 frames outer to inner,
/// " > " between them; at most 500 characters. `frames` are innermost first.
std::string exception_summary(std::string_view exception_name, const std::vector<StackFrame>& frames);

struct ThreadStackSummary
{
    std::string name;
    std::vector<StackFrame> frames; ///< innermost first
};
/// "name[f1>f2>f3] | ..." with each thread's innermost 3 frames outer to inner; at most 320 characters.
std::string all_thread_summary(const std::vector<ThreadStackSummary>& threads);

} // namespace velmora::diagnostics
