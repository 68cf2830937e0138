#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::config {

/// Replaces `target` with `data` in one atomic step: a unique temporary sibling is written, forced to disk and renamed
/// over the target, then the folder is synced. Throws std::system_error; the target is never left half-written.
void write_file_atomically(const std::filesystem::path& target, std::string_view data, unsigned mode = 0600);

/// The whole file; throws std::system_error when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

} // namespace velmora::config
