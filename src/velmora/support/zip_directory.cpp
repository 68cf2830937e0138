/*
 * Parses a ZIP's central directory straight from the file into records for the reader to judge. It
 * searches the file's tail for the end record, checks the counts, size and offset found there,
 * then loads the whole directory and walks its variable-length records. Each length taken from the
 * file is checked against the buffer before the bytes it covers are used. Names, methods and flags
 * are passed on unjudged.
 */
#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "velmora/support/zip_archive.h"
#include "velmora/support/zip_archive_internal.h"

// libarchive reports members by their local headers and rewrites some names on the way (a Windows-made name with
// backslashes comes out with slashes), so the listing the checks judge is read from the central directory here and
// every header libarchive hands over must match it.

namespace velmora::support::zip_detail {

namespace {

constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
// Caps the memory that an archive can make the reader allocate for its listing, at 64 MiB.
constexpr std::uint64_t kMaxCentralDirectory = 64ull << 20;

// Assembled byte by byte, so neither the alignment of the field nor the byte order of the machine
// matters: bytes 0x34 0x12 give 0x1234.
std::uint16_t get16(const unsigned char* data)
{
    return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

std::uint32_t get32(const unsigned char* data)
{
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

void read_exact(int fd, std::uint64_t offset, char* data, std::size_t size, const std::filesystem::path& path)
{
    std::size_t done = 0;
    while (done < size) {
        // pread takes its own offset and leaves the descriptor's file position alone; `done`
        // carries short reads forward.
        const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_os_error("No se pudo leer el archivo", path, errno);
        }
        if (got == 0) {
            refuse("archivo truncado");
        }
        done += static_cast<std::size_t>(got);
    }
}

} // namespace

std::vector<DirectoryRecord>
read_central_directory(int fd, std::uint64_t size, const std::filesystem::path& path, std::uint32_t max_entries)
{
    if (size < kEndRecordSize) {
        refuse("archivo demasiado corto");
    }
    // The end record is the last 22 bytes plus a comment of up to 64 KiB; its comment length must reach the end.
    const auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize));
    std::string tail(tail_size, '\0');
    read_exact(fd, size - tail_size, tail.data(), tail_size, path);
    const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
    std::optional<std::size_t> end_at;
    // Runs backwards from the last place where a whole record fits, down to 0. With a 22-byte tail
    // `at` starts at 1 and the body runs once, with 0. Requiring the comment length to end exactly
    // at the tail's end passes over most chance signatures inside a comment.
    for (std::size_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
        if (get32(bytes + at) == kEndSignature && at + kEndRecordSize + get16(bytes + at + 20) == tail_size) {
            end_at = at;
            break;
        }
    }
    if (!end_at) {
        refuse("no se encontro el directorio central");
    }
    const unsigned char* end = bytes + *end_at;
    // Turns the position in the tail into one in the file: for 100000 bytes the tail is 65557 long
    // and starts at 34443, so a record at 65535 lies at 99978, exactly 22 bytes before the end.
    const std::uint64_t end_offset = size - tail_size + *end_at;
    const std::uint16_t total_entries = get16(end + 10);
    const std::uint32_t central_size = get32(end + 12);
    const std::uint32_t central_offset = get32(end + 16);
    // Both disk numbers must be 0, and the count for this disk must equal the total.
    if (get16(end + 4) != 0 || get16(end + 6) != 0 || get16(end + 8) != total_entries) {
        refuse("archivo de varios discos");
    }
    // A field filled with ones says that the real value stands in a ZIP64 record, so it must not
    // be used as a number.
    if (total_entries == 0xFFFF || central_size == kMax32 || central_offset == kMax32) {
        refuse("ZIP64 no admitido");
    }
    // Counted before anything is read member by member, so a huge listing costs nothing.
    if (total_entries > max_entries) {
        refuse("demasiados miembros");
    }
    // Widened to 64 bits before adding, as the sum of two 32-bit values could wrap and slip under
    // the bound. The directory has to end at or before the end record.
    if (static_cast<std::uint64_t>(central_offset) + central_size > end_offset || central_size > kMaxCentralDirectory) {
        refuse("directorio central fuera de limites");
    }

    std::string directory(central_size, '\0');
    read_exact(fd, central_offset, directory.data(), directory.size(), path);
    const auto* cd = reinterpret_cast<const unsigned char*>(directory.data());
    std::vector<DirectoryRecord> records;
    records.reserve(total_entries);
    std::size_t at = 0;
    for (std::uint32_t index = 0; index < total_entries; ++index) {
        // The length test comes first, so the signature and the fixed fields below are not read
        // past the buffer.
        if (at + kCentralHeaderSize > directory.size() || get32(cd + at) != kCentralSignature) {
            refuse("directorio central danado");
        }
        const unsigned char* record = cd + at;
        DirectoryRecord item;
        // The high byte names the system that made the member, 3 being Unix: 0x031E >> 8 is 3.
        item.made_on_unix = (get16(record + 4) >> 8) == 3;
        item.flags = get16(record + 8);
        ZipEntry& entry = item.entry;
        entry.method = get16(record + 10);
        entry.crc32 = get32(record + 16);
        entry.compressed_size = get32(record + 20);
        entry.uncompressed_size = get32(record + 24);
        const std::size_t name_size = get16(record + 28);
        // Name, extra field and comment follow the fixed part, and all three must be counted to
        // land on the next record: a 9-byte name with neither of the others gives 46 + 9 = 55.
        const std::size_t record_size = kCentralHeaderSize + name_size + get16(record + 30) + get16(record + 32);
        entry.local_header_offset = get32(record + 42);
        // A second check is needed because these lengths come from the record itself; it also
        // covers the name copied below.
        if (at + record_size > directory.size()) {
            refuse("directorio central danado");
        }
        entry.name.assign(directory, at + kCentralHeaderSize, name_size);
        at += record_size;
        if (item.made_on_unix) {
            // For example 0x81A40000 >> 16 is 0x81A4, octal 100644: a regular file with mode 0644.
            entry.unix_mode = get32(record + 38) >> 16;
        }
        entry.directory = !entry.name.empty() && entry.name.back() == '/';
        if (entry.compressed_size == kMax32 || entry.uncompressed_size == kMax32 ||
            entry.local_header_offset == kMax32) {
            refuse("ZIP64 no admitido");
        }
        // A lower bound on the space the member takes, since its local name and extra field are
        // not counted. The operands are 64-bit, so the sum cannot wrap.
        if (entry.local_header_offset + kLocalHeaderSize + entry.compressed_size > central_offset) {
            refuse("miembro fuera de limites " + entry.name);
        }
        records.push_back(std::move(item));
    }
    return records;
}

} // namespace velmora::support::zip_detail
