#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

/// True while the process runs; an ended process that nobody has reaped yet counts as gone.
bool process_alive(std::int64_t pid);

/// The process's parent id, 0 when the process is gone.
std::int64_t parent_process(std::int64_t pid);

/// Asks `done` every few milliseconds until it holds or `limit` has passed; returns its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

/// The whole content of `file` once it exists, or nothing when it has not appeared within `limit`.
std::optional<std::string> wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit);

/// Kills the listed processes that still run when it goes out of scope, so a failing test leaves none behind.
class KillOnExit
{
public:
    KillOnExit() = default;
    ~KillOnExit();
    KillOnExit(const KillOnExit&) = delete;
    KillOnExit& operator=(const KillOnExit&) = delete;

    void add(std::int64_t pid);

private:
    std::vector<std::int64_t> m_pids;
};

} // namespace velmora::test
