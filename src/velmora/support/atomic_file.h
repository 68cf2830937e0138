#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::support {

/// How the mode of a new file is settled.
enum class ModeBits
{
    /// Exactly the requested mode, whatever the umask.
    EXACT,
    /// The requested mode less the process umask.
    UMASKED,
};

/// Creates `folder` and any missing parents; folders created here get mode 0700, existing ones are left as they are.
/// Throws OsError.
void create_private_directories(const std::filesystem::path& folder);

/// Writes `content` to a new file beside `target` named ".<stem>-<random><suffix>", created exclusively (an existing
/// name or link is never reused) with `mode`, forces it to disk, closes it and returns its path. Throws OsError
/// (PermissionError for a refused access); no temporary file remains then.
std::filesystem::path write_temporary_sibling(const std::filesystem::path& target,
                                              std::string_view content,
                                              unsigned mode,
                                              ModeBits bits = ModeBits::EXACT,
                                              std::string_view suffix = ".tmp");

/// Replaces `target` with `content` so that a reader sees the old or the new file, never a part: a temporary sibling
/// is written as above and renamed over the target, then the folder is forced to disk. Missing parent folders are
/// created as by create_private_directories. Throws OsError (PermissionError for a refused access); the target is
/// then unchanged and no temporary file is left behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view content, unsigned mode = 0600);

/// The whole file. Throws OsError.
std::string read_file_bytes(const std::filesystem::path& path);

} // namespace velmora::support
