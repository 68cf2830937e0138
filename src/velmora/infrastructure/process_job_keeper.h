#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

#include "velmora/infrastructure/process_job.h"

// The part of the Linux job that holds processes it did not start: a keeper process that ends them when its socket
// to the owner closes, and the job's own cgroup where one can be made. Internal to the Linux job.
namespace velmora::infrastructure::detail {

/// The most processes a keeper holds at once (ended ones make room again).
inline constexpr int kMaxAssignedProcesses = 1024;

/// A pidfd for `pid`; throws domain::OsError "No existe un proceso con el identificador N" when there is none.
int open_process_handle(std::int64_t pid);

/// The processes assigned to one job. Thread-safe.
class AssignedProcesses
{
public:
    explicit AssignedProcesses(JobContainment containment);
    /// Ends them, as `end_all`.
    ~AssignedProcesses();
    AssignedProcesses(const AssignedProcesses&) = delete;
    AssignedProcesses& operator=(const AssignedProcesses&) = delete;

    /// Hands a copy of the pidfd to the keeper (started at the first call) and moves the process into the job's
    /// cgroup when there is one. Throws domain::OsError.
    void assign(NativeProcessHandle handle);
    bool has_cgroup() const;
    /// Closes the keeper's socket and waits until the keeper has ended every assigned process and left.
    void end_all() noexcept;
    /// Leaves the keeper to end them when this process ends.
    void detach() noexcept;

private:
    void start_keeper();

    JobContainment m_containment;
    mutable std::mutex m_mutex;
    int m_socket = -1;
    pid_t m_keeper = -1;
    std::optional<std::filesystem::path> m_cgroup;
    /// Every assigned process went into m_cgroup.
    bool m_all_in_cgroup = false;
};

} // namespace velmora::infrastructure::detail
