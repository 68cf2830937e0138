#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::diagnostics {

// Stack capture for the crash log and the diagnostics summaries: raw return addresses of any thread of the process
// (other threads answer a private real-time signal), symbolised outside signal context.

inline constexpr int kMaxStackFrames = 64;

struct RawStack
{
    void* frames[kMaxStackFrames] = {};
    int count = 0;
};

struct StackFrame
{
    std::string file; ///< base name of the source file, or of the binary when there is no debug information
    std::string function;
    int line = 0; ///< 0 when unknown
};

struct ThreadInfo
{
    int tid = 0;
    std::string name;
};

/// Gives the calling thread a name that diagnostics show in full (the kernel keeps only 15 bytes of it).
void set_current_thread_name(std::string_view name);
/// Drops the calling thread's registered name; call before a named thread ends.
void forget_current_thread_name();
/// The registered name, else the kernel's name of the thread.
std::string current_thread_name();
int current_thread_id();
/// Every live thread of the process, the main thread first, the others by id.
std::vector<ThreadInfo> live_threads();
/// Async-signal-safe: orders thread ids as live_threads() lists them.
void order_thread_ids(int* ids, int count, int main_id);

/// Installs the capture signal handler and loads the unwinder, so that later captures are signal-safe. Idempotent.
void prepare_stack_capture();

/// The calling thread's stack, innermost first, without the `skip` innermost frames.
RawStack capture_current_stack(int skip = 0);
/// Another thread's stack; nothing when it does not answer in time or capture is not prepared.
std::optional<RawStack> capture_thread_stack(int tid);
std::vector<StackFrame> symbolize(const RawStack& stack);
/// "file:function:line".
std::string format_frame(const StackFrame& frame);

/// Async-signal-safe: writes `text` to `fd`, retrying interrupted and short writes; a failed write ends it quietly.
void write_signal_safe(int fd, const char* text);
/// Async-signal-safe: writes `value` in decimal.
void write_number_signal_safe(int fd, long value);

/// Async-signal-safe: writes every thread's stack to `fd` ("Current thread" first), for the fatal-signal handler.
void write_all_thread_stacks_signal_safe(int fd);
/// Writes every thread's stack to `fd` from ordinary code; returns what it captured for summaries.
std::vector<std::pair<ThreadInfo, std::optional<RawStack>>> write_all_thread_stacks(int fd);

} // namespace velmora::diagnostics
