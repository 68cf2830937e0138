#pragma once

#include <filesystem>
#include <string>

namespace velmora::config {

/// The program's version text.
inline constexpr const char* APP_VERSION = "0.2.57";

/// Where the installation keeps its data, read once from the environment at start.
struct AppSettings
{
    std::string app_name;
    std::filesystem::path base_dir;
    std::filesystem::path data_dir;
    std::filesystem::path logs_dir;
    std::filesystem::path db_path;
    std::string db_url;
    int default_global_alert_threshold_minutes = 15;
    int default_max_shift_hours = 14;
    int default_max_break_minutes = 180;
    std::string processor_version;

    bool operator==(const AppSettings&) const = default;
};

/// True in a build made for installation (configured with VELMORA_PACKAGED); false in a developer's build tree.
bool is_packaged_run();

/// The file beside a development build's programs that names the project tree they were built from (written when
/// the build is configured), so no program holds the checkout's path.
inline constexpr const char* kSourceRootFileName = "velmora-source-root";

/// The root of the developer's project tree, the base folder of a development run: what the file above names beside
/// the running program; empty when there is none (a program moved out of its build folder).
std::filesystem::path development_root();

/// Builds a fresh record from the environment and creates the data and logs folders (0700 when created).
/// Throws std::filesystem::filesystem_error when a folder cannot be created.
AppSettings build_settings();
/// Same, for an explicitly chosen kind of run (tests exercise the packaged defaults from a development build).
AppSettings build_settings(bool packaged_run);

/// The process-wide record, built on first use and never changed afterwards. Thread-safe.
const AppSettings& settings();

} // namespace velmora::config
