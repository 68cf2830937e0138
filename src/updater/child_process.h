#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::updater {

/// The applier's environment without the variables that carry secrets, for every program it starts.
std::vector<std::string> child_environment();

/// Runs `argv` (never through a shell) in a process group of its own, with standard input from /dev/null, and waits
/// at most `limit`. Returns the exit code, 128 + N for a process ended by signal N. Throws domain::OsError when it
/// cannot start, and domain::TimeoutError once the limit has run out and the whole group has been killed.
int run_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

/// Starts `argv` in a session of its own and returns at once; the program is nobody's child, so no zombie is
/// left behind. Throws domain::OsError when it cannot start.
void start_detached(const std::vector<std::string>& argv);

/// Waits until process `pid` has ended. Returns true when it ended within `limit` or could not be watched at all
/// (already gone, or no such id), false when it still runs after `limit`.
[[nodiscard]] bool wait_for_process_end(std::int64_t pid, std::chrono::milliseconds limit);

} // namespace velmora::updater
