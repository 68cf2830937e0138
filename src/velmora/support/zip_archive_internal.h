#pragma once

// Helpers shared by the ZIP reader and writer; not part of the support library's interface.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>

#include "velmora/support/posix_file.h"
#include "velmora/support/zip_archive.h"

namespace velmora::support::zip_detail {

// The writer keeps every member and the archive below 4 GiB, so no ZIP64 record is ever needed.
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;
inline constexpr std::size_t kChunk = 64 * 1024;

/// Throws ZipArchiveError with the common prefix and `reason`.
[[noreturn]] void refuse(const std::string& reason);

/// Member names compare case-insensitively (ASCII), as the file systems the archives end up on do.
std::string name_key(std::string_view name);

/// Creates `path` exclusively with mode 0600 whatever the umask. Throws domain::OsError.
FileDescriptor create_owner_only(const std::filesystem::path& path);

/// One member as the central directory lists it, with what the reader's checks need beyond `ZipEntry`.
struct DirectoryRecord
{
    ZipEntry entry;
    std::uint16_t flags = 0;
    bool made_on_unix = false;
};

/// Lists the central directory of the open archive `fd` of `size` bytes: end record, bounds and at most
/// `max_entries` records (ZIP64 and multi-disk archives are refused). Throws ZipArchiveError, or domain::OsError
/// when the file cannot be read.
std::vector<DirectoryRecord>
read_central_directory(int fd, std::uint64_t size, const std::filesystem::path& path, std::uint32_t max_entries);

/// Makes this thread's character set UTF-8 while it lives: libarchive converts member names to the current locale
/// and, under the "C" locale, refuses every name that is not ASCII.
class Utf8NameLocale
{
public:
    Utf8NameLocale();
    ~Utf8NameLocale();
    Utf8NameLocale(const Utf8NameLocale&) = delete;
    Utf8NameLocale& operator=(const Utf8NameLocale&) = delete;

private:
    locale_t m_previous = nullptr;
};

} // namespace velmora::support::zip_detail
