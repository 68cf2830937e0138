#pragma once

// Process helpers for the POSIX implementation files (the update applier and the process job); texts are Spanish.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::support {

/// The program `name` as found on PATH (a name with "/" is taken as it is; an empty or unset PATH searches
/// /usr/local/bin, /usr/bin and /bin). Throws domain::OsError when no executable file of that name is found.
std::string find_program(const std::string& name);

/// In a forked child before exec: no signal blocked and every signal handled the default way, whatever the parent
/// had set. Only async-signal-safe calls.
void reset_child_signals();

/// The exit code of a wait status: the code of a normal exit, 128 + N for a process ended by signal N.
int exit_code_of(int status);

/// Reaps the own child `pid`: its exit code, or none when `block` is false and it still runs. Interrupted waits are
/// resumed; any other failure throws domain::OsError.
std::optional<int> reap_child(std::int64_t pid, bool block);

/// Waits at most `limit` for the own child `pid` to end and reaps it: its exit code, or none when the limit ran out
/// (the child is then left running and unreaped). Watches a pidfd; on kernels without, polls every 10 ms.
std::optional<int> wait_child(std::int64_t pid, std::chrono::milliseconds limit);

/// Waits at most `limit` for any process `pid` to end, through a pidfd: true when it ended, false when it still runs,
/// none when it cannot be watched (already gone, no such id, or no pidfd on this kernel).
std::optional<bool> wait_process_end(std::int64_t pid, std::chrono::milliseconds limit);

} // namespace velmora::support
