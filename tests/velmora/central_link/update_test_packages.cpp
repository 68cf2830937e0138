/*
 * Assembles a ZIP archive in memory from PackageMember records, without a ZIP library, so headers
 * can contradict the data they describe. Each member adds a local header with its bytes to one
 * string and a directory record to another; the two are then joined, closed with an end record,
 * written out and hashed.
 */
#include "update_test_packages.h"

#include <fstream>
#include <stdexcept>

#include <zlib.h>

#include "velmora/domain/crypto.h"

namespace velmora::test {
namespace {

// Low byte first, as ZIP requires: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Negative window bits give a bare deflate stream without the zlib header and trailer, which is
// the form ZIP stores. The buffer has deflateBound's size, so one Z_FINISH call can complete the
// stream.
std::string raw_deflate(const std::string& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

} // namespace

std::string write_package(const std::filesystem::path& path, const std::vector<PackageMember>& members)
{
    std::string body;
    std::string directory;
    for (const auto& member : members) {
        // Taken before the local header is appended, because the directory record must point at
        // the start of that header.
        const auto offset = static_cast<std::uint32_t>(body.size());
        const std::string stored = member.deflate ? raw_deflate(member.data) : member.data;
        // Computed over the uncompressed data, even for deflated members.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(member.data.data()), static_cast<uInt>(member.data.size())));
        // These fields are identical in both headers, so a false flag or size appears in both
        // places.
        std::string common;
        put16(common, 20);
        put16(common, member.flags);
        put16(common, member.deflate ? 8 : 0);
        put16(common, 0);
        put16(common, 0x21);
        put32(common, crc);
        put32(common, static_cast<std::uint32_t>(stored.size()));
        // Only the uncompressed size can be false; the compressed size above it stays true, so a
        // reader can still find the next member.
        put32(common, member.declared_size.value_or(static_cast<std::uint32_t>(member.data.size())));
        put16(common, static_cast<std::uint32_t>(member.name.size()));
        put16(common, 0);

        put32(body, 0x04034b50);
        body += common + member.name + stored;

        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 20);
        directory += common;
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode belongs in the upper 16 bits; this is how a member is marked as a symbolic
        // link.
        put32(directory, member.unix_mode << 16);
        put32(directory, offset);
        directory += member.name;
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(members.size()));
    put16(end, static_cast<std::uint32_t>(members.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(body.size()));
    put16(end, 0);

    const std::string archive = body + directory + end;
    // The temporary stream closes at the end of this statement, so the file is flushed before the
    // caller opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << archive;
    return domain::sha256_hex(archive);
}

} // namespace velmora::test
