#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::updater {

// File operations that never follow a link: links are listed, copied and replaced as links.

/// True when `path` is `folder` itself or lies below it; both must be absolute and normalised.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

/// Relative paths, "/"-separated and sorted, of the regular files and links below `root`. Links to folders are
/// listed, not entered. Throws std::filesystem::filesystem_error.
std::vector<std::string> list_files_and_links(const std::filesystem::path& root);

/// Relative paths, "/"-separated and sorted, of the real folders below `root`.
std::vector<std::string> list_folders(const std::filesystem::path& root);

/// Copies a regular file or a link to `target`, which must not exist yet, with its mode and its access and
/// modification times; a file's copy is forced to disk. Throws domain::OsError.
void copy_entry(const std::filesystem::path& source, const std::filesystem::path& target);

/// Replaces `target` with a copy of `source` made as copy_entry makes it: the copy is written beside the target
/// under a unique hidden name ending in ".restore" and renamed over it. Throws domain::OsError; no temporary
/// file is left behind then.
void replace_with_copy(const std::filesystem::path& source, const std::filesystem::path& target);

/// Lower-case hexadecimal SHA-256 of a regular file, read in chunks of 1 MiB without following a link.
std::string sha256_of_file(const std::filesystem::path& file);

} // namespace velmora::updater
