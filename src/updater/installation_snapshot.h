#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace velmora::updater {

// The snapshot folder of one run, in the rollback root:
//   rollback-<UTC %Y%m%dT%H%M%SZ>-<random>/
//     files/          copies of the installation's files and links at their relative paths
//     snapshot.json   created_at, install_dir, files (sorted "/" paths), target_version, folders (every real
//                     folder's "/" path and mode), install_dir_mode
//     database/       the database with its -wal and -shm, when the database existed
// and, while a restore runs, restore-pending.json in the rollback root (see PendingRestore).

/// Creates a new, owner-only snapshot folder. Throws domain::OsError.
std::filesystem::path create_snapshot_folder(const std::filesystem::path& rollback_root,
                                             std::chrono::system_clock::time_point now);

/// Copies every regular file and link of `install_dir` (links as links, folders behind links not entered) under
/// `snapshot`/files with their modes and times, then writes snapshot.json with the folders and their modes.
/// Returns the number of files and links copied.
std::size_t copy_installation(const std::filesystem::path& install_dir,
                              const std::filesystem::path& snapshot,
                              const std::string& created_at,
                              const std::string& target_version);

/// Copies the database and whichever of its -wal and -shm exist into the snapshot. False (and nothing copied) when
/// the database does not exist.
bool save_database(const std::filesystem::path& database, const std::filesystem::path& snapshot);

/// Called after each entry a restore has put back, with its relative path.
using RestoreProgress = std::function<void(const std::string& relative)>;

/// Puts the installation back as the snapshot holds it, whatever the installer left: an entry of another kind
/// where the snapshot has a file, link or folder is removed first (a folder with its contents), files and links
/// the snapshot does not list are deleted, folders it does not list stay (emptied), its folders are made again
/// (empty ones too), every listed file and link is replaced atomically with its copy, mode and times included, and
/// the folders get their modes back. Running it again over a half-restored installation finishes the job. Throws
/// UpdateFailure ("El snapshot de restauración está incompleto") when a copy is missing or a target would land
/// outside the installation, domain::OsError when the file system refuses.
void restore_installation(const std::filesystem::path& install_dir,
                          const std::filesystem::path& snapshot,
                          const RestoreProgress& progress = {});

/// Puts back the saved database with its -wal and -shm; a -wal or -shm that did not exist then is deleted, so no
/// foreign journal is ever applied to the restored file. Nothing happens when no database was saved.
void restore_database(const std::filesystem::path& database, const std::filesystem::path& snapshot);

/// What a restore in progress needs to be finished by a later run: written to the rollback root before the restore
/// touches anything and removed once it is complete.
struct PendingRestore
{
    std::filesystem::path snapshot;
    std::filesystem::path install_dir;
    std::filesystem::path database;
    /// Digests of the database and its -wal as the failed update left them ("" for a missing file). A later run
    /// puts the saved database back only while the live one still holds these (or the saved) contents, so markings
    /// written by a client started in between are never thrown away.
    std::string database_digest;
    std::string wal_digest;
};

/// The digests of a database and its -wal for PendingRestore ("" for a missing file).
std::pair<std::string, std::string> database_digests(const std::filesystem::path& database);
/// The same digests of the copies saved in a snapshot.
std::pair<std::string, std::string> saved_database_digests(const std::filesystem::path& database,
                                                           const std::filesystem::path& snapshot);

void write_pending_restore(const std::filesystem::path& rollback_root, const PendingRestore& pending);
/// None when no restore is pending. Throws UpdateFailure when the record is unreadable or names a snapshot outside
/// the rollback root.
std::optional<PendingRestore> read_pending_restore(const std::filesystem::path& rollback_root);
void clear_pending_restore(const std::filesystem::path& rollback_root);

/// Keeps `current` and the newest other "rollback-" folders (by modification time) up to `keep` in all (at least
/// one), deleting the rest with their contents. Every failure is ignored.
void retain_snapshots(const std::filesystem::path& rollback_root, const std::filesystem::path& current, int keep);

} // namespace velmora::updater
