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

/// A new owner-only folder "<prefix><random>" under the system temporary folder, removed with everything in it on
/// destruction, so no plaintext copy outlives the operation that made it.
class ScratchFolder
{
public:
    /// Throws domain::OsError when the folder cannot be created.
    explicit ScratchFolder(std::string_view prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

private:
    std::filesystem::path m_path;
};

} // namespace velmora::application
