#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::application {

inline constexpr std::string_view kBackupFilePrefix = "attendance_backup";
inline constexpr std::string_view kPlainBackupExtension = ".db";
inline constexpr std::string_view kBundleExtension = ".attbackup";
inline constexpr std::string_view kPenultimateBackupName = "attendance_backup_penultimate.db";
inline constexpr std::string_view kProfilesSidecarSuffix = ".profiles.json";
inline constexpr std::string_view kSettingsSidecarSuffix = ".settings.json";
/// Newest copies a folder keeps, counted separately for plain copies and bundles.
inline constexpr std::size_t kKeptBackups = 3;

/// A leading "~" becomes the home folder; a relative path is taken from the working folder; links are resolved.
std::filesystem::path resolve_user_path(const std::filesystem::path& path);
/// A leading "~" becomes the home folder; a relative folder is taken under `base_dir`; links are resolved.
std::filesystem::path resolve_backup_folder(const std::filesystem::path& folder, const std::filesystem::path& base_dir);

/// "attendance_backup_YYYYMMDD_HHMMSS<extension>", or the first free name with "_1", "_2", ... before the extension.
std::filesystem::path first_free_backup_name(const std::filesystem::path& folder,
                                             const domain::LocalDateTime& now,
                                             std::string_view extension);

/// The managed plain copies of a folder (regular files named "attendance_backup*" with ".db" in any case), newest
/// first by modification time, then by name descending.
std::vector<std::filesystem::path> list_plain_backups(const std::filesystem::path& folder);
/// The bundles of a folder ("attendance_backup*.attbackup"), ordered the same way.
std::vector<std::filesystem::path> list_backup_bundles(const std::filesystem::path& folder);

/// Where a plain copy goes. In overwrite mode the second newest managed copy, else the only one, else
/// "attendance_backup_penultimate.db"; otherwise a new timestamped name.
std::filesystem::path
plain_backup_target(const std::filesystem::path& folder, const domain::LocalDateTime& now, bool overwrite);

/// The sidecars of a copy: its stem followed by ".profiles.json" / ".settings.json".
std::filesystem::path profiles_sidecar(const std::filesystem::path& database_copy);
std::filesystem::path settings_sidecar(const std::filesystem::path& database_copy);

/// Deletes all but the newest kKeptBackups plain copies with their sidecars, or bundles. A file that cannot be
/// deleted stays and the pruning goes on.
void prune_plain_backups(const std::filesystem::path& folder);
void prune_backup_bundles(const std::filesystem::path& folder);

/// The owner-only folder under the data folder that holds the scratch work of backups and restores.
inline constexpr std::string_view kScratchFolderName = "backup-scratch";

/// A new owner-only folder "<prefix><random>" in `scratch_root` (itself made owner-only), removed with everything in
/// it on destruction, so no plaintext copy outlives the operation that made it. While one exists, the root is held
/// with a shared lock, so remove_stale_scratch never takes a folder in use.
class ScratchFolder
{
public:
    /// Throws domain::OsError when the folder cannot be created.
    ScratchFolder(const std::filesystem::path& scratch_root, std::string_view prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

private:
    std::filesystem::path m_path;
    int m_root_fd = -1;
};

/// Deletes everything in `scratch_root` that a killed backup or restore left behind, unless some process is using
/// the folder right now. Never throws.
void remove_stale_scratch(const std::filesystem::path& scratch_root) noexcept;

/// The name a restore's safety copy has in the safety folder until it is moved into place: this prefix, 16 random
/// hexadecimal digits and ".db".
inline constexpr std::string_view kSafetyCopyInFlightPrefix = ".pre-restore-";

/// Marks a folder as holding hidden temporaries of a backup or restore in progress (a partial copy, bundle or sidecar,
/// a safety copy in flight) while it lives: a shared lock of the folder, so remove_stale_backup_temporaries, in this
/// process or another, leaves the folder alone meanwhile. A folder that cannot be locked is used all the same (and is
/// then never cleaned).
class FolderInUse
{
public:
    explicit FolderInUse(const std::filesystem::path& folder) noexcept;
    ~FolderInUse();
    FolderInUse(const FolderInUse&) = delete;
    FolderInUse& operator=(const FolderInUse&) = delete;

private:
    int m_fd = -1;
};

/// Deletes from `folder` the hidden temporaries a killed backup or restore left behind, and only those: partial
/// copies, bundles and sidecars (".attendance_backup…-<16 hexadecimal digits>" with ".db" in any case, ".tmp" or
/// nothing after them), safety copies in flight (kSafetyCopyInFlightPrefix) and the partial files of either, each with
/// its journal or log. A backup or a kept safety copy never has such a name. Nothing is deleted while some process
/// holds the folder with FolderInUse. Never throws.
void remove_stale_backup_temporaries(const std::filesystem::path& folder) noexcept;

/// Deletes the staged restore copies (".<stem>-<random>.restore.db" with their journals) that earlier versions made
/// beside the live database and a killed restore left there. Never throws.
void remove_stale_staged_copies(const std::filesystem::path& live_database) noexcept;

} // namespace velmora::application
