#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// File work shared by the update download and the update staging: running digests, unique names and atomic copies.
namespace velmora::central_link {

/// Files are read, hashed and copied in blocks of this size.
inline constexpr std::size_t kUpdateBlockSize = 1024 * 1024;

/// A running SHA-256. Not thread-safe.
class Sha256Stream
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void update(std::string_view data);
    /// Lower-case hexadecimal digest of everything so far; the stream then starts over.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// Lower-case hexadecimal SHA-256 of a file, read in blocks; `before_block` runs before each block (a cancellation
/// check). Throws domain::OsError when the file cannot be read.
std::string sha256_of_file(const std::filesystem::path& path, const std::function<void()>& before_block = {});

/// Adds every block of the file to `digest`, calling `before_block` before each. Throws domain::OsError.
void hash_file_into(Sha256Stream& digest,
                    const std::filesystem::path& path,
                    const std::function<void()>& before_block = {});

/// A new folder inside `parent` named `prefix` followed by random characters, created exclusively (0700).
/// Throws domain::OsError.
std::filesystem::path create_unique_folder(const std::filesystem::path& parent, std::string_view prefix);

/// Copies `source` over `target` so that readers see the old or the new file: the copy goes to a unique hidden
/// sibling ("." + the target's name + random), reaches the disk, then is renamed over the target; the sibling never
/// survives. The new file takes the source's permission bits. Throws domain::OsError.
void copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

/// Copies a file with its permission bits and modification time; an existing target is replaced.
/// Throws domain::OsError.
void copy_file_with_metadata(const std::filesystem::path& source, const std::filesystem::path& target);

/// Renames `source` over `target` and forces the folder to disk. Throws domain::OsError.
void rename_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

/// Whether `path`, with links and ".." resolved, lies inside `folder` (itself resolved). Missing trailing parts are
/// resolved lexically.
bool resolves_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace velmora::central_link
