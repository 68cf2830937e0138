#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora::updater {

// The snapshot folder of one run, in the rollback root:
//   rollback-<UTC %Y%m%dT%H%M%SZ>-<random>/
//     files/          copies of the installation's files and links at their relative paths
//     snapshot.json   created_at, install_dir, files (sorted "/" paths), target_version
//     database/       the database with its -wal and -shm, when the database existed

/// Creates a new, owner-only snapshot folder. Throws domain::OsError.
std::filesystem::path create_snapshot_folder(const std::filesystem::path& rollback_root,
                                             std::chrono::system_clock::time_point now);

/// Copies every regular file and link of `install_dir` (links as links, folders behind links not entered) under
/// `snapshot`/files with their modes and times, then writes snapshot.json. Returns the number of entries copied.
std::size_t copy_installation(const std::filesystem::path& install_dir,
                              const std::filesystem::path& snapshot,
                              const std::string& created_at,
                              const std::string& target_version);

/// Copies the database and whichever of its -wal and -shm exist into the snapshot; nothing when it does not exist.
void save_database(const std::filesystem::path& database, const std::filesystem::path& snapshot);

/// Puts the installation back as the snapshot holds it: entries it does not list are deleted (folders stay), and
/// every listed entry is replaced atomically with its copy, mode and times included. Throws UpdateFailure ("El
/// snapshot de restauración está incompleto") when a copy is missing or a target would land outside the
/// installation, domain::OsError when the file system refuses.
void restore_installation(const std::filesystem::path& install_dir, const std::filesystem::path& snapshot);

/// Puts back the saved database with its -wal and -shm; a -wal or -shm that did not exist then is deleted, so no
/// foreign journal is ever applied to the restored file. Nothing happens when no database was saved.
void restore_database(const std::filesystem::path& database, const std::filesystem::path& snapshot);

/// Keeps `current` and the newest other "rollback-" folders (by modification time) up to `keep` in all (at least
/// one), deleting the rest with their contents. Every failure is ignored.
void retain_snapshots(const std::filesystem::path& rollback_root, const std::filesystem::path& current, int keep);

} // namespace velmora::updater
