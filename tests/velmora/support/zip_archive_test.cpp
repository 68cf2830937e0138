/*
 * Writes archives with ZipWriter and reads them back with ZipReader, comparing content, order,
 * sizes and refusals. Archives the writer would not produce come from raw_archive, which lays out
 * the records by hand, or from patching bytes of a finished file. Files live in the fixture's
 * temporary directory, and a writer sits in its own block so that it is finished and destroyed
 * before a reader opens the same path. Some refusals are expected from the reader's constructor,
 * others only once a member's content is read.
 */
#include "velmora/support/zip_archive.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "temp_dir.h"
#include "velmora/domain/crypto.h"

namespace velmora::test {
namespace {

using support::ZipArchiveError;
using support::ZipCompression;
using support::ZipLimits;
using support::ZipReader;
using support::ZipWriter;

std::string read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::filesystem::path& path, const std::string& content)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void put16(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// Little-endian, as ZIP stores its numbers: the low half goes first and put16 puts the low byte
// first, so 0x04034b50 becomes 50 4b 03 04, the bytes "PK" followed by 3 and 4.
void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Words repeated at random, so matches reach back over every piece boundary of a member deflated in pieces.
std::string repeated_words(std::size_t size)
{
    std::string text;
    // The fixed seed makes the text, and so the compressed sizes compared below, the same on every
    // run.
    std::uint32_t state = 12345;
    // Whole words are appended, so the result can run a few bytes past `size`; a caller that needs
    // an exact length cuts it.
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "palabra" + std::to_string((state >> 16) % 5000) + (state % 7 == 0 ? "\n" : " ");
    }
    return text;
}

// The size of `content` deflated as one zlib stream at `level`.
uLongf one_stream_size(const std::string& content, int level)
{
    // compressBound gives the worst case for this length, so the buffer cannot be too small.
    // compress2 then overwrites `size` with the bytes it really wrote.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string single(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(single.data()),
                        &size,
                        reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uLong>(content.size()),
                        level),
              Z_OK);
    return size;
}

std::uint32_t crc_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

/// One stored member of a hand-made archive, with every field a hostile archive could lie about.
struct RawMember
{
    std::string name;
    std::string data;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    // While this is true raw_archive computes the checksum from the data and ignores `crc`.
    bool use_real_crc = true;
    // The Unix mode sits in the upper 16 bits: a regular file with 0644 is 0x81A4, stored as
    // 0x81A40000.
    std::uint32_t external_attributes = static_cast<std::uint32_t>(S_IFREG | 0644) << 16;
};

/// Builds a stored-only archive byte by byte, so refusals can be tried on inputs our writer never makes.
std::string raw_archive(const std::vector<RawMember>& members)
{
    std::string body;
    std::string directory;
    for (const auto& member : members) {
        // Taken before anything is appended, this is where the member's local header will start;
        // its central record points back to it.
        const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
        const std::uint32_t crc = member.use_real_crc ? crc_of(member.data) : member.crc;
        // The 26 bytes that the local header and the central record share, from the version needed
        // to the extra-field length. Building them once keeps the two copies equal, so a refusal
        // cannot come from a mismatch between them.
        std::string common;
        put16(common, 20);
        put16(common, member.flags);
        put16(common, 0); // stored
        put16(common, 0);
        // A DOS date of 1 January 1980: year offset 0, month 1 shifted left by 5, plus day 1,
        // gives 0x21.
        put16(common, 0x21);
        put32(common, crc);
        // The compressed and then the uncompressed size; they are equal because the data is stored
        // as it is.
        put32(common, static_cast<std::uint32_t>(member.data.size()));
        put32(common, static_cast<std::uint32_t>(member.data.size()));
        put16(common, static_cast<std::uint32_t>(member.name.size()));
        put16(common, 0);
        put32(body, 0x04034b50);
        body += common + member.name + member.data;

        put32(directory, 0x02014b50);
        // The high byte 3 names Unix as the host system, which gives the upper half of the
        // external attributes its meaning as a file mode. The low byte is version 2.0.
        put16(directory, (3 << 8) | 20);
        directory += common;
        // Comment length, starting disk and internal attributes, all zero, stand between the
        // shared fields and the external attributes.
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, member.external_attributes);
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
    // The directory follows the members directly, so its offset is the size of the body.
    put32(end, static_cast<std::uint32_t>(body.size()));
    put16(end, 0);
    return body + directory + end;
}

std::string content_of(ZipReader& reader, const support::ZipEntry& entry)
{
    std::string content;
    // The reader hands the content over in chunks and they are joined here. An exception from
    // read_entry passes through to the caller, which the tests of damaged or oversized members
    // rely on.
    reader.read_entry(entry, [&content](std::string_view chunk) { content.append(chunk); });
    return content;
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    std::filesystem::path path(const std::string& name) const
    {
        return m_dir.path() / name;
    }

    // GoogleTest builds a new fixture for each test, so file names such as out.zip can repeat
    // across tests without meeting.
    TempDir m_dir;
};

TEST_F(ZipArchiveTest, WrittenMembersReadBackInOrderWithTheirContent)
{
    // The 17 bytes over 3 MiB leave an uneven end. The random bytes do not shrink, so the size
    // bound below counts them in full: 62,914 + 200,000 + 4,096 = 267,010 bytes.
    const std::string compressible(3 * 1024 * 1024 + 17, 'a');
    const std::string random = domain::to_string(domain::random_bytes(200'000));
    write_all(path("source.bin"), random);
    {
        ZipWriter writer(path("out.zip"));
        writer.add_bytes("big.txt", compressible);
        writer.add_file("nested/random.bin", path("source.bin"));
        writer.add_bytes("empty", "");
        writer.finish();
    }
    EXPECT_EQ(std::filesystem::status(path("out.zip")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Deflated for real: the repeated text shrinks to a small fraction.
    EXPECT_LT(std::filesystem::file_size(path("out.zip")), compressible.size() / 50 + random.size() + 4096);

    ZipReader reader(path("out.zip"));
    ASSERT_EQ(reader.entries().size(), 3u);
    EXPECT_EQ(reader.entries()[0].name, "big.txt");
    EXPECT_EQ(reader.entries()[1].name, "nested/random.bin");
    EXPECT_EQ(reader.entries()[2].name, "empty");
    EXPECT_EQ(content_of(reader, reader.entries()[0]), compressible);
    EXPECT_EQ(content_of(reader, reader.entries()[2]), "");
    reader.extract_to(reader.entries()[1], path("extracted.bin"));
    EXPECT_EQ(read_all(path("extracted.bin")), random);
}

// A member is deflated in 1 MiB pieces on several threads: whatever the size against the pieces, it reads back
// byte for byte, and each piece starts from the window before it, so the archive is about the size of one stream.
TEST_F(ZipArchiveTest, MembersDeflatedInPiecesReadBackAndCompressAsOneStream)
{
    constexpr std::size_t kPiece = 1 << 20;
    const std::string text = repeated_words(6 * kPiece);
    // The sizes sit on and around the piece boundaries: nothing, one byte, exactly one and two
    // pieces, one byte into a third, and a last piece half full.
    const std::size_t sizes[] = {0, 1, kPiece, 2 * kPiece, 2 * kPiece + 1, 5 * kPiece + kPiece / 2};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string content = text.substr(0, size);
        write_all(path("member.txt"), content);
        std::filesystem::remove(path("pieces.zip"));
        {
            ZipWriter writer(path("pieces.zip"));
            writer.add_file("member.txt", path("member.txt"));
            writer.finish();
        }
        ZipReader reader(path("pieces.zip"));
        ASSERT_EQ(reader.entries().size(), 1u);
        EXPECT_EQ(reader.entries()[0].uncompressed_size, size);
        EXPECT_EQ(content_of(reader, reader.entries()[0]), content);

        const uLongf one_stream = one_stream_size(content, Z_DEFAULT_COMPRESSION);
        // The margin is 2 % plus 64 bytes: if one stream took 100,000 bytes, up to 102,064 would
        // pass. Pieces deflated without the window before them would lose matches across the
        // boundaries.
        EXPECT_LE(reader.entries()[0].compressed_size, one_stream + one_stream / 50 + 64);
    }
}

// The fast setting writes the same kind of stream: it reads back byte for byte and, primed piece by piece, is about
// the size of one stream at zlib's fastest level, a little larger than the default's.
TEST_F(ZipArchiveTest, FastCompressionReadsBackAsOneStreamOfTheFastestLevel)
{
    // One byte past 3 MiB leaves a last piece of a single byte.
    const std::string content = repeated_words(3 * (1 << 20) + 1);
    write_all(path("member.txt"), content);
    {
        ZipWriter writer(path("fast.zip"), ZipCompression::FAST);
        writer.add_file("member.txt", path("member.txt"));
        writer.add_bytes("empty.txt", "");
        writer.finish();
    }
    ZipReader reader(path("fast.zip"));
    ASSERT_EQ(reader.entries().size(), 2u);
    EXPECT_EQ(content_of(reader, reader.entries()[0]), content);
    EXPECT_EQ(content_of(reader, reader.entries()[1]), "");
    const uLongf fastest = one_stream_size(content, Z_BEST_SPEED);
    EXPECT_LE(reader.entries()[0].compressed_size, fastest + fastest / 50 + 64);
    // Without this lower bound a writer that ignored the FAST setting would pass too, since the
    // default level gives a smaller result.
    EXPECT_GT(reader.entries()[0].compressed_size, one_stream_size(content, Z_DEFAULT_COMPRESSION));
}

TEST_F(ZipArchiveTest, OtherToolsReadWhatTheWriterWrites)
{
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "unzip is not installed";
    }
    {
        ZipWriter writer(path("out.zip"));
        writer.add_bytes("database.db", std::string(100'000, 'x'));
        writer.add_bytes("database.profiles.json", "{\"users\": []}");
        writer.finish();
    }
    // The -t option makes unzip check the members against their checksums without extracting them.
    // The quotes keep the path one word for the shell.
    const std::string command = "unzip -tq '" + path("out.zip").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ZipArchiveTest, AWriterLeftUnfinishedLeavesNoArchive)
{
    {
        // The block ends without finish(), so the writer's destructor has run by the time the file
        // is looked for.
        ZipWriter writer(path("out.zip"));
        writer.add_bytes("a", "content");
    }
    EXPECT_FALSE(std::filesystem::exists(path("out.zip")));
}

TEST_F(ZipArchiveTest, WriterRefusesNamesTheReaderWouldRefuse)
{
    ZipWriter writer(path("out.zip"));
    // This member must be there first: "A.TXT" is a fine name by itself and is refused only
    // because it matches "a.txt" apart from case.
    writer.add_bytes("a.txt", "1");
    for (const char* name : {"../a", "/etc/passwd", "a\\b", "c:evil", "", "a//b", "A.TXT"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(writer.add_bytes(name, "x"), ZipArchiveError);
    }
}

TEST_F(ZipArchiveTest, ReaderRefusesUnsafeOrDisguisedArchivesAtOpening)
{
    struct Case
    {
        const char* name;
        std::vector<RawMember> members;
    };
    // Only the name and data are given, so the other fields keep their sound defaults and the one
    // changed next is the sole reason for a refusal.
    RawMember encrypted{"secret.txt", "x"};
    // Bit 0 of the general flags marks a member as encrypted.
    encrypted.flags = 0x0001;
    // A symbolic link is stored as a member whose data is the target path; the file type in the
    // mode is what tells it from a regular file.
    RawMember link{"link", "/etc/passwd"};
    link.external_attributes = static_cast<std::uint32_t>(S_IFLNK | 0777) << 16;
    const Case cases[] = {
        {"parent component", {{"a/../../evil", "x"}}},
        {"bare parent", {{"..", "x"}}},
        {"absolute path", {{"/tmp/evil", "x"}}},
        {"backslash", {{"a\\evil", "x"}}},
        {"colon", {{"C:evil", "x"}}},
        {"control character", {{"a\nb", "x"}}},
        {"duplicate name", {{"a.txt", "1"}, {"a.txt", "2"}}},
        {"duplicate name in another case", {{"a.txt", "1"}, {"A.TXT", "2"}}},
        {"encrypted member", {encrypted}},
        {"symbolic link", {link}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_all(path("hostile.zip"), raw_archive(c.members));
        EXPECT_THROW(ZipReader reader(path("hostile.zip")), ZipArchiveError);
    }
}

TEST_F(ZipArchiveTest, ReaderAcceptsTheSameMembersWhenTheyAreSafe)
{
    // Built by the same helper as the refused archives, which shows that they fail for their names
    // or fields and not for their layout. The trailing slash is what makes the first member a
    // directory.
    write_all(path("fine.zip"), raw_archive({{"folder/", ""}, {"folder/a.txt", "hola"}}));
    ZipReader reader(path("fine.zip"));
    ASSERT_EQ(reader.entries().size(), 2u);
    EXPECT_TRUE(reader.entries()[0].directory);
    EXPECT_EQ(content_of(reader, reader.entries()[1]), "hola");
}

TEST_F(ZipArchiveTest, ReaderRefusesDamagedContentAndRemovesAPartialExtraction)
{
    RawMember bad_crc{"a.txt", "content"};
    bad_crc.use_real_crc = false;
    bad_crc.crc = 12345;
    write_all(path("crc.zip"), raw_archive({bad_crc}));
    // Opening must succeed here, for a wrong checksum can only be noticed once the content is
    // read.
    ZipReader reader(path("crc.zip"));
    EXPECT_THROW(reader.extract_to(reader.entries()[0], path("out.txt")), ZipArchiveError);
    EXPECT_FALSE(std::filesystem::exists(path("out.txt")));

    // The archive is 115 bytes: 42 of local header, name and data, 51 of directory and 22 of end
    // record. Cutting 10 leaves a partial end record; cutting 40 removes it whole along with the
    // last 18 bytes of the directory.
    for (const std::size_t cut : {std::size_t{10}, std::size_t{40}}) {
        SCOPED_TRACE(cut);
        const std::string whole = raw_archive({{"a.txt", "content"}});
        write_all(path("short.zip"), whole.substr(0, whole.size() - cut));
        EXPECT_THROW(ZipReader short_reader(path("short.zip")), ZipArchiveError);
    }
}

TEST_F(ZipArchiveTest, RealOutputIsCappedWhateverTheArchiveDeclares)
{
    // A member that inflates to 1 MiB while its central record claims 10 bytes.
    {
        ZipWriter writer(path("bomb.zip"));
        writer.add_bytes("bomb", std::string(1024 * 1024, '\0'));
        writer.finish();
    }
    std::string bytes = read_all(path("bomb.zip"));
    // With a single member, the last central signature belongs to its record.
    const std::size_t central = bytes.rfind(std::string("\x50\x4b\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    std::string declared;
    put32(declared, 10);
    // The uncompressed size lies 24 bytes into a central record, after the signature, six 16-bit
    // fields, the checksum and the compressed size. The compressed data stays as it was.
    bytes.replace(central + 24, 4, declared);
    write_all(path("bomb.zip"), bytes);

    ZipReader reader(path("bomb.zip"));
    std::size_t delivered = 0;
    EXPECT_THROW(reader.read_entry(reader.entries()[0], [&](std::string_view chunk) { delivered += chunk.size(); }),
                 ZipArchiveError);
    // Counting what reaches the callback shows that the excess is stopped before delivery and not
    // merely reported afterwards.
    EXPECT_LE(delivered, 10u);
}

TEST_F(ZipArchiveTest, LimitsOnCountEntrySizeAndTotalOutputHold)
{
    // Three members of 4, 4 and 2 bytes, 10 in all; each limit below is set just under what they
    // need.
    write_all(path("three.zip"), raw_archive({{"a", "1234"}, {"b", "5678"}, {"c", "90"}}));

    ZipLimits few;
    few.max_entries = 2;
    EXPECT_THROW(ZipReader reader(path("three.zip"), few), ZipArchiveError);

    ZipLimits small_entries;
    small_entries.max_entry_size = 3;
    EXPECT_THROW(ZipReader reader(path("three.zip"), small_entries), ZipArchiveError);

    ZipLimits small_total;
    small_total.max_total_size = 6;
    // Opening succeeds although the members add up to 10 bytes, because this limit counts real
    // output across reads. The first member brings the total to 4, and the second would bring it
    // to 8, over the 6 allowed.
    ZipReader reader(path("three.zip"), small_total);
    EXPECT_EQ(content_of(reader, reader.entries()[0]), "1234");
    EXPECT_THROW(content_of(reader, reader.entries()[1]), ZipArchiveError);
}

TEST_F(ZipArchiveTest, FilesThatAreNoArchiveAreRefused)
{
    // An empty file, one too short for the 22-byte end record, and one long enough that has no
    // such record in it.
    for (const std::string& content : {std::string(), std::string("PK"), std::string(5000, 'z')}) {
        SCOPED_TRACE(content.size());
        write_all(path("junk.zip"), content);
        EXPECT_THROW(ZipReader reader(path("junk.zip")), ZipArchiveError);
    }
}

} // namespace
} // namespace velmora::test
