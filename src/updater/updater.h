#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/command_line.h"
#include "updater/update_log.h"
#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::updater {

struct PendingRestore;

/// How long each outside party may take.
struct UpdaterLimits
{
    std::chrono::milliseconds parent_wait{std::chrono::seconds(90)};
    std::chrono::milliseconds installer{std::chrono::seconds(600)};
    std::chrono::milliseconds health_check{std::chrono::seconds(90)};
    /// Called after each entry a restore has put back; tests use it to stop a restore part way.
    std::function<void(const std::string& relative)> restore_progress;
};

/// One run of the applier: validate, verify the package, wait for the client, snapshot, install, check the new
/// client, then complete or restore. Single-threaded; starts the installer, the health check and the client.
class Updater
{
public:
    /// Resolves the paths ("~" expanded, absolute, links resolved). Throws std::filesystem::filesystem_error when a
    /// path cannot be resolved.
    Updater(const UpdaterArguments& arguments, const support::Clock& clock, UpdaterLimits limits = {});

    /// 0 when the update is installed, 2 when it failed and the installation was restored. Throws UpdateFailure or
    /// an operating-system error for every other failure.
    int run();

    const std::filesystem::path& log_path() const
    {
        return m_log.path();
    }

private:
    void validate_targets();
    void verify_package();
    void wait_for_parent(std::chrono::milliseconds limit);
    std::filesystem::path snapshot_installation();
    void apply_installer();
    void health_check();
    void restore_snapshot();
    void resume_pending_restore();
    void complete_restore(const PendingRestore& pending, bool resumed);
    void restart_client();
    void write_success_record();
    void retain_snapshots(int keep);
    void log(std::string_view event, const domain::Json& fields = domain::Json::object());

    void discard_run_folder();
    void remove_package_copy();

    const support::Clock& m_clock;
    UpdaterLimits m_limits;
    std::filesystem::path m_package;
    /// The package as named on the command line, a link kept as a link: what a completed update deletes.
    std::filesystem::path m_package_given;
    std::string m_expected_hash;
    std::int64_t m_parent_pid = 0;
    std::filesystem::path m_install_dir;
    std::filesystem::path m_client_exe;
    std::filesystem::path m_rollback_root;
    std::string m_target_version;
    bool m_restart = false;
    /// The live database the client named (or the one beside the updates folder), saved with the snapshot.
    std::filesystem::path m_database;
    UpdateLog m_log;
    /// This run's private folder in the rollback root, from the package check on.
    std::optional<std::filesystem::path> m_run_dir;
    /// The verified private copy of the package, the one that is run.
    std::optional<std::filesystem::path> m_package_copy;
    /// The run folder once the snapshot in it is complete.
    std::optional<std::filesystem::path> m_rollback_dir;
};

} // namespace velmora::updater
