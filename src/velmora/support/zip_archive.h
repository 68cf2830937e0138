#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/errors.h"
#include "velmora/support/posix_file.h"

namespace velmora::support {

/// An archive that is malformed, unsafe or over a limit. The text is Spanish and says which rule was broken.
class ZipArchiveError : public domain::ValueError
{
public:
    using domain::ValueError::ValueError;
};

/// What a reader accepts. Sizes count real (inflated) output, not what the archive declares.
struct ZipLimits
{
    std::uint32_t max_entries = 10000;
    std::uint64_t max_entry_size = 0xFFFFFFFFull;
    std::uint64_t max_total_size = 8ull << 30;
};

/// One member as the central directory lists it.
struct ZipEntry
{
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    /// The name ends with "/".
    bool directory = false;
    /// File type and permission bits of a member made on Unix (the high half of its external attributes), else 0.
    std::uint32_t unix_mode = 0;
};

/// Sees each member as listed, before the reader's own checks, so a caller can refuse with a text of its own.
using ZipEntryInspector = std::function<void(const ZipEntry& entry)>;

/// Whether a member name is a safe relative path: not empty, no NUL or control characters, no leading "/", no
/// backslash or colon, no empty, "." or ".." component (a trailing "/" marks a folder).
bool is_safe_zip_name(std::string_view name);

/// How hard a writer deflates. FAST takes about a third of the processor time of DEFAULT for about a tenth more bytes
/// on a database file; either is an ordinary deflate stream to any reader.
enum class ZipCompression
{
    DEFAULT,
    FAST,
};

/// Writes a ZIP archive member by member, deflated, without ZIP64 (every member and the archive stay below 4 GiB).
/// A member is deflated in pieces of 1 MiB on as many threads as the process has cores, each piece primed with the 32 KiB before it, into
/// one ordinary deflate stream. The archive file is created exclusively, owner-only; a writer destroyed before
/// `finish` deletes it. Not thread-safe.
class ZipWriter
{
public:
    /// Throws domain::OsError when the file exists or cannot be created.
    explicit ZipWriter(std::filesystem::path archive, ZipCompression compression = ZipCompression::DEFAULT);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    /// Streams `source` into a new member. Throws ZipArchiveError for an unsafe or repeated name or a member too
    /// large, domain::OsError for a file that cannot be read or written.
    void add_file(std::string_view name, const std::filesystem::path& source);
    void add_bytes(std::string_view name, std::string_view content);
    /// Writes the central directory and closes the file; the archive is complete only after this.
    void finish();

private:
    class State;

    void add_member(std::string_view name, const std::function<std::size_t(char*, std::size_t)>& read);

    std::unique_ptr<State> m_state;
};

/// Reads a ZIP archive from a file without loading it whole: the central directory is checked at opening (entry
/// count, names, encryption, links, methods, bounds) and each local header against it, each member is inflated in
/// chunks on request with its real output capped and its CRC-32 checked. Stored and deflated members only; no ZIP64,
/// no multi-disk archives. Not thread-safe.
class ZipReader
{
public:
    /// Throws ZipArchiveError for an archive it refuses, domain::OsError when the file cannot be read.
    explicit ZipReader(const std::filesystem::path& archive,
                       ZipLimits limits = {},
                       const ZipEntryInspector& inspect = {});
    ~ZipReader();
    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;

    /// Members in central-directory order.
    const std::vector<ZipEntry>& entries() const
    {
        return m_entries;
    }

    /// Hands the member's content to `sink` in chunks; `entry` is one of `entries()`, found by its name. Throws
    /// ZipArchiveError when the data is damaged, longer or shorter than declared, fails its CRC-32 or passes a
    /// limit; what was already handed over may be partial.
    void read_entry(const ZipEntry& entry, const std::function<void(std::string_view)>& sink);
    /// Writes the member to `target`, created exclusively and owner-only; the target is removed on any failure.
    /// The caller chooses `target`: the member's own name is never used as a path here.
    void extract_to(const ZipEntry& entry, const std::filesystem::path& target);

private:
    class State;

    std::unique_ptr<State> m_state;
    ZipLimits m_limits;
    std::vector<ZipEntry> m_entries;
    std::uint64_t m_total_output = 0;
};

} // namespace velmora::support
