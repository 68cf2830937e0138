/*
 * Checks what the CSV and workbook exports leave on disk: the permission bits of the file, and the
 * outcome when the path is a symbolic link. Both tests loop over one table that gives the two
 * exports the same signature, so each rule is tried on both. The helpers read contents, mode and
 * folder entries straight from the file system.
 */
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"
#include "velmora/reporting/spreadsheet_export.h"

namespace velmora::reporting {
namespace {

using ::testing::StartsWith;
using ::testing::ThrowsMessage;

namespace fs = std::filesystem;

using Export = std::function<void(const fs::path&)>;

const std::pair<const char*, Export> kWriters[] = {
    {"csv",
     [](const fs::path& path) {
         export_rows_to_csv({}, path, std::vector<std::string>{"Salario"});
     }},
    {"xlsx",
     [](const fs::path& path) {
         export_rows_to_excel({}, path, "Hoja", std::vector<std::string>{"Salario"});
     }},
};

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

mode_t mode_of(const fs::path& path)
{
    struct stat info = {};
    // lstat describes a link itself, not its target. The mask drops the file type and keeps the
    // permissions with the setuid, setgid and sticky bits, so a stray special bit also fails a
    // comparison with 0600.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t count_entries(const fs::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(ExportFileTest, NewFilesAreOwnerOnlyAndReplacedFilesKeepTheirMode)
{
    struct Case
    {
        const char* name;
        std::optional<mode_t> existing;
        mode_t expected;
    };
    const Case cases[] = {
        {"new file", std::nullopt, 0600},
        {"group-readable file", 0640, 0640},
        {"world-readable file", 0644, 0644},
    };
    test::TempDir dir;
    for (const auto& [writer_name, write] : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer_name) + ", " + c.name);
            // Case and writer both enter the name, giving six distinct paths in one folder, so the
            // new-file case never meets a file from an earlier turn.
            const auto path = dir.path() / (std::string(c.name) + "." + writer_name);
            if (c.existing) {
                std::ofstream(path) << "anterior";
                // The mode of a newly created file depends on the umask; chmod sets the exact bits
                // the case needs.
                ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
            }
            write(path);
            EXPECT_NE(read_all(path), "anterior");
            EXPECT_EQ(mode_of(path), c.expected);
        }
    }
}

TEST(ExportFileTest, FinalLinkOfAnotherUserIsRefusedAndItsTargetKept)
{
    constexpr uid_t kOtherUser = 65534;
    if (::geteuid() == kOtherUser) {
        GTEST_SKIP() << "runs as the other user";
    }
    test::TempDir dir;
    const auto victim = dir.path() / "privado.txt";
    std::ofstream(victim) << "nomina";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const auto shared = dir.path() / "shared";
    // The link gets a folder of its own, so the later count of one entry shows that a refused
    // export left nothing beside it.
    fs::create_directory(shared);
    const auto planted = shared / "reporte.csv";
    fs::create_symlink(victim, planted);
    // lchown changes the owner of the link and leaves the target's alone. Skipping here also skips
    // the own-link check at the end.
    if (::lchown(planted.c_str(), kOtherUser, kOtherUser) != 0) {
        GTEST_SKIP() << "giving a link to another user needs privileges";
    }

    for (const auto& [writer_name, write] : kWriters) {
        SCOPED_TRACE(writer_name);
        EXPECT_THAT(
            [&] { write(planted); },
            ThrowsMessage<domain::ValueError>(StartsWith("La ruta de exportacion es un enlace de otro usuario")));
        EXPECT_EQ(read_all(victim), "nomina");
        EXPECT_EQ(mode_of(victim), 0600u);
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_EQ(count_entries(shared), 1u);
    }

    // A link of the user's own still leads to where it points.
    const auto own = shared / "propio.csv";
    const auto destination = dir.path() / "destino.csv";
    std::ofstream(destination) << "anterior";
    fs::create_symlink(destination, own);
    export_rows_to_csv({}, own, std::vector<std::string>{"Salario"});
    EXPECT_EQ(read_all(destination), "Salario\r\n");
    EXPECT_TRUE(fs::is_symlink(own));
}

} // namespace
} // namespace velmora::reporting
