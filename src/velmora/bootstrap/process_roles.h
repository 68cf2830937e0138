#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmora::bootstrap {

inline constexpr const char* kHealthCheckFlag = "--health-check";
inline constexpr const char* kKioskWorkerFlag = "--qr-kiosk-worker";
inline constexpr const char* kAttendanceWorkerFlag = "--attendance-worker";

enum class ProcessRole
{
    HEALTH_CHECK,
    QR_KIOSK_WORKER,
    DESKTOP_CLIENT,
    SUPERVISOR,
};

struct RoleChoice
{
    ProcessRole role = ProcessRole::SUPERVISOR;
    /// For the kiosk worker: every argument after the first "--qr-kiosk-worker".
    std::vector<std::string> kiosk_arguments;

    bool operator==(const RoleChoice&) const = default;
};

/// Chooses the role from the arguments after the program name; each flag counts wherever it stands. The first
/// match wins: health check, kiosk worker, desktop client (flag given or a development run), supervisor.
RoleChoice choose_role(const std::vector<std::string>& arguments, bool packaged_run);

/// The program's entry: prints the help for "--help" or "-h" (exit 0), or runs the role the command line chooses (or,
/// given "--provision-central-link FILE", only provisions the central link) and returns the process exit code. Help
/// and provisioning are looked for only before "--qr-kiosk-worker": every argument after it is the worker's. A window
/// role without a display prints one line and gives kNoDisplayExitCode. Errors that escape a role are written to
/// standard error and give 1. `desktop_client` runs the desktop client role; `kiosk_worker` runs the kiosk worker
/// role with the arguments after its flag.
int run_main(int argc,
             char** argv,
             const std::function<int()>& desktop_client,
             const std::function<int(const std::vector<std::string>&)>& kiosk_worker);

} // namespace velmora::bootstrap
