#include "velmora/bootstrap/process_roles.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>

#include "velmora/bootstrap/central_link_provisioning.h"
#include "velmora/bootstrap/command_line_help.h"
#include "velmora/bootstrap/health_check.h"
#include "velmora/bootstrap/memory_tuning.h"
#include "velmora/bootstrap/supervisor.h"
#include "velmora/config/app_settings.h"

namespace velmora::bootstrap {
namespace {

bool has_flag(const std::vector<std::string>& arguments, const char* flag)
{
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

/// The running program's own file, so the worker is the same build even if PATH or argv[0] say otherwise.
std::filesystem::path own_executable(const char* argv0)
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return path;
    }
    return std::filesystem::absolute(argv0 != nullptr ? argv0 : "velmora");
}

std::string environment_variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

/// Qt aborts in its platform plugin when it cannot open a display; a window role says why and stops first.
bool display_missing()
{
    if (const auto message = missing_display_message(environment_variable)) {
        std::cerr << *message << '\n';
        return true;
    }
    return false;
}

/// The program's own arguments: those before the kiosk worker's flag.
std::vector<std::string> program_arguments(const std::vector<std::string>& arguments)
{
    return {arguments.begin(), std::find(arguments.begin(), arguments.end(), kKioskWorkerFlag)};
}

} // namespace

RoleChoice choose_role(const std::vector<std::string>& arguments, bool packaged_run)
{
    if (has_flag(arguments, kHealthCheckFlag)) {
        return {ProcessRole::HEALTH_CHECK, {}};
    }
    if (const auto kiosk = std::find(arguments.begin(), arguments.end(), kKioskWorkerFlag); kiosk != arguments.end()) {
        return {ProcessRole::QR_KIOSK_WORKER, std::vector<std::string>(kiosk + 1, arguments.end())};
    }
    if (!packaged_run || has_flag(arguments, kAttendanceWorkerFlag)) {
        return {ProcessRole::DESKTOP_CLIENT, {}};
    }
    return {ProcessRole::SUPERVISOR, {}};
}

int run_main(int argc,
             char** argv,
             const std::function<int()>& desktop_client,
             const std::function<int(const std::vector<std::string>&)>& kiosk_worker)
{
    tune_memory_allocator();
    try {
        const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
        const std::vector<std::string> own = program_arguments(arguments);
        // Help and provisioning are the program's: what follows the kiosk worker's flag is the worker's.
        if (has_flag(own, kHelpFlag) || has_flag(own, "-h")) {
            std::cout << program_help();
            return 0;
        }
        // Provisioning is a one-off command, not a role of the running program.
        if (const auto flag = std::find(own.begin(), own.end(), kProvisionCentralLinkFlag); flag != own.end()) {
            const auto source = flag + 1 != own.end() ? std::optional<std::string>(*(flag + 1)) : std::nullopt;
            return run_provision_central_link(source, std::cin, std::cout, std::cerr);
        }
        const RoleChoice choice = choose_role(arguments, config::is_packaged_run());
        switch (choice.role) {
        case ProcessRole::HEALTH_CHECK:
            return run_health_check();
        case ProcessRole::QR_KIOSK_WORKER:
            return kiosk_worker(choice.kiosk_arguments);
        case ProcessRole::DESKTOP_CLIENT:
            return display_missing() ? kNoDisplayExitCode : desktop_client();
        case ProcessRole::SUPERVISOR:
            // Its worker would fail the same way, over and over.
            if (display_missing()) {
                return kNoDisplayExitCode;
            }
            return run_supervisor({own_executable(argc > 0 ? argv[0] : nullptr).string(), kAttendanceWorkerFlag},
                                  config::settings().logs_dir);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
    } catch (...) {
        std::cerr << "error desconocido\n";
    }
    return 1;
}

} // namespace velmora::bootstrap
