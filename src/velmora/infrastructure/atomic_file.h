#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::infrastructure {

/// Creates `folder` and any missing parents; folders created here get mode 0700, existing ones are left as they are.
/// Throws domain::OsError.
void create_private_directories(const std::filesystem::path& folder);

/// Replaces `target` with `content` so that a reader sees the old or the new file, never a part: a unique sibling
/// temporary file is written, forced to disk and renamed over the target, then the folder is forced to disk.
/// Missing parent folders are created as by create_private_directories. Throws domain::OsError; the target is then
/// unchanged and no temporary file is left behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view content, unsigned mode);

} // namespace velmora::infrastructure
