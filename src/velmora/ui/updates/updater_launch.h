#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora::ui {

inline constexpr const char* kInstallerFormatRefused = "Formato de instalador no permitido";
inline constexpr const char* kUpdaterNeedsInstalledClient =
    "El actualizador externo solo se inicia desde un cliente instalado";
inline constexpr const char* kUpdaterApplierMissing = "Esta instalación no incluye el aplicador externo";
inline constexpr const char* kUpdaterRuntimeCopyPrefix = "vantorel_updater-runtime-";
/// Environment variables that hold secrets and never reach the applier or the installers it runs.
inline constexpr const char* kUpdaterWithheldVariables[] = {"ATTENDANCE_MFA_MASTER_KEY", "ATTENDANCE_BACKUP_PASSWORD"};

/// The applier's file beside the client executable.
const char* updater_applier_file_name();

/// Starts a program that breaks away from the client: its own session, no tie to the client's job, no inherited
/// handles, never waited for. `environment` holds "NAME=value" entries. Returns its process id; throws when the
/// program cannot be started.
using DetachedStart =
    std::function<std::int64_t(const std::vector<std::string>& argv, const std::vector<std::string>& environment)>;

/// Where the client runs and how the applier is started.
struct UpdaterLaunchEnvironment
{
    /// A build made for installation; a development build never starts the applier.
    bool installed_build = false;
    /// The running client executable (absolute).
    std::filesystem::path client_exe;
    std::int64_t client_pid = 0;
    /// The "updates" folder of the data folder.
    std::filesystem::path updates_dir;
    /// The database the client uses, which the applier saves with its snapshot and puts back on a rollback.
    std::filesystem::path database_file;
    /// The client's environment, "NAME=value" entries.
    std::vector<std::string> environment;
    DetachedStart start_detached;
};

/// The download that produced the installer.
struct UpdaterLaunchRequest
{
    std::filesystem::path installer;
    /// The digest the installer was verified against.
    std::string sha256;
    std::string target_version;
};

/// The running client's environment: packaged-run flag, executable, process id, the process environment and the
/// given updates folder, database and starter.
UpdaterLaunchEnvironment current_updater_launch_environment(std::filesystem::path updates_dir,
                                                            std::filesystem::path database_file,
                                                            DetachedStart start_detached);

/// The client's environment without the withheld secret variables.
std::vector<std::string> applier_environment(const std::vector<std::string>& client_environment);

/// Checks the installer and the installation, copies the applier to a fresh owner-only runtime copy in the updates
/// folder and starts that copy with the applier's command line. Returns the started process id. Throws
/// domain::ValueError with the Spanish refusal, or the copy's and the start's errors. The caller quits afterwards.
std::int64_t launch_external_updater(const UpdaterLaunchRequest& request, const UpdaterLaunchEnvironment& environment);

} // namespace velmora::ui
