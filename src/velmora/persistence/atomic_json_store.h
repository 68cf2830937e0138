#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "velmora/domain/json.h"

namespace velmora::persistence {

/// A JSON store that cannot be read or does not hold what its reader expects. The text is Spanish and names the
/// file; the underlying failure, when there is one, is nested (std::rethrow_if_nested).
class JsonStoreCorruptionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class FileAccess
{
    /// Read and write for the owner, read for others (subject to the umask).
    SHARED,
    /// 0600: files holding secrets, password hashes or backups.
    OWNER_ONLY,
};

/// Waits after the first five failed replace attempts; a sixth failure is final.
inline constexpr std::chrono::milliseconds kReplaceRetryDelays[] = {
    std::chrono::milliseconds(30),
    std::chrono::milliseconds(80),
    std::chrono::milliseconds(150),
    std::chrono::milliseconds(300),
    std::chrono::milliseconds(500),
};
inline constexpr int kReplaceAttempts = 6;

/// How a replace renames and waits; tests swap both.
struct ReplaceOperations
{
    /// Renames `source` over `target` in one step; throws std::filesystem::filesystem_error.
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& target)> rename;
    std::function<void(std::chrono::milliseconds)> sleep;
};
/// The real rename(2) and a real sleep.
ReplaceOperations default_replace_operations();

/// Reads a UTF-8 JSON file whose top level must be an object. Throws JsonStoreCorruptionError:
/// "El almacenamiento local <name> esta corrupto o no se puede leer" (missing, unreadable, not UTF-8, not JSON) or
/// "El almacenamiento local <name> no contiene un objeto JSON valido" (any other top-level value).
domain::Json load_json_object(const std::filesystem::path& path);

/// Writes the object as compact ASCII JSON through `save_text_atomically`.
void save_json_payload(const std::filesystem::path& path,
                       const domain::Json& payload,
                       FileAccess access = FileAccess::SHARED,
                       const ReplaceOperations& operations = default_replace_operations());

/// Writes the text to a unique sibling temporary file (".<stem>-<random>.tmp", created exclusively), forces it to
/// disk, renames it over the target and forces the folder. Creates missing folders. No temporary file remains,
/// whether it succeeds or fails. Throws domain::OsError (domain::PermissionError for a refused access).
void save_text_atomically(const std::filesystem::path& path,
                          std::string_view text,
                          FileAccess access = FileAccess::SHARED,
                          const ReplaceOperations& operations = default_replace_operations());

/// Copies a regular file with its modification time and permission bits over the target the same way (temporary
/// name ".<stem>-<random><ext>"). A missing source fails before anything is created (domain::OsError).
void copy_file_atomically(const std::filesystem::path& source,
                          const std::filesystem::path& target,
                          const ReplaceOperations& operations = default_replace_operations());

/// Renames `source` over `target`; a read-only target is made writable first. Permission failures are retried up to
/// six attempts with the waits above; any other failure ends at once. On the final failure the source is deleted
/// when `cleanup_source_on_failure`. Throws domain::PermissionError / domain::OsError.
void replace_path_with_retries(const std::filesystem::path& source,
                               const std::filesystem::path& target,
                               bool cleanup_source_on_failure = false,
                               const ReplaceOperations& operations = default_replace_operations());

} // namespace velmora::persistence
