#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::diagnostics {

/// Crash logs are cut to their newest this many bytes when diagnostics start.
inline constexpr std::uintmax_t kCrashLogKeepBytes = 1'000'000;

/// First words of the record the fatal-signal handler writes; the clean-exit discard looks for them.
inline constexpr std::string_view kFatalRecordMarker = "Fatal error: ";

/// The one recoverable native fault whose records may be dropped after a clean exit.
inline constexpr std::string_view kRecoverableFaultCode = "0x8001010d";

/// Keeps only the newest `keep_bytes` of the file. The kept tail goes to a unique temporary sibling that is then
/// renamed over the file, so a crash meanwhile never leaves a half-written log. Returns whether the file was cut;
/// throws std::system_error or domain::OsError on failure.
bool trim_crash_log(const std::filesystem::path& path, std::uintmax_t keep_bytes = kCrashLogKeepBytes);

/// Given what a run appended to the crash log, how many recoverable fault records a clean exit may drop; 0 means
/// keep everything (no such record, another fault code, a fatal record or a thread dump among them).
int recoverable_fault_discard_count(std::string_view appended);

/// Installs the fatal-signal handler (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate stack. On a fault it
/// writes a fatal record and every thread's stack to `fd` using only async-signal-safe calls, then re-raises the signal
/// with the previous disposition so the exit status shows it. Returns false when a handler could not be installed.
bool enable_fatal_signal_handler(int fd);
/// Puts the previous dispositions back; the descriptor is no longer written.
void disable_fatal_signal_handler();
/// Gives the calling thread an alternate signal stack (kept until the thread ends). Idempotent.
void ensure_alternate_signal_stack();

/// "\n=== <UTC ISO time> <reason cut to 80 characters, escaped as log text> ===\n".
std::string thread_dump_header(std::string_view reason);

} // namespace velmora::diagnostics
