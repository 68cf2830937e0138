/*
 * Checks how JSON and text files are replaced on disk through a temporary sibling and a rename,
 * and how they are loaded back. The rename and the pause between attempts are passed in as a pair
 * of functions, so tests can script failures and record waits without sleeping. After a write,
 * several tests list the folder to show that the target is the sole file left. Loading is tested
 * separately, with contents that must be refused under a message naming the file.
 */
#include "velmora/persistence/atomic_json_store.h"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"
#include "velmora/domain/errors.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Reads raw bytes up to the end, embedded zero bytes included; a file that cannot be opened gives
// an empty string.
std::string read_text(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Sorted because a folder is listed in no particular order. Names starting with a dot are
// included, which is what makes a forgotten temporary file show up.
std::vector<std::string> folder_entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const fs::path& path)
{
    // Zeroed first, so a failed stat yields mode 0 instead of stray memory, and the comparison
    // with 0600 fails.
    struct stat info = {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// A rename that fails a number of times with the given error before it lets the real one run.
struct ScriptedReplace
{
    // The first this many attempts throw and the next one renames: with 2, attempts 1 and 2 fail
    // and attempt 3 goes through.
    int failures = 0;
    std::errc error = std::errc::permission_denied;
    int attempts = 0;
    std::vector<milliseconds> waits;

    // Both functions point back to this object, so it must stay alive and in place while they are
    // in use. The second one merely notes the requested wait, which keeps the retry tests fast.
    ReplaceOperations operations()
    {
        return {
            [this](const fs::path& source, const fs::path& target) {
                ++attempts;
                if (attempts <= failures) {
                    throw fs::filesystem_error("rename", source, target, std::make_error_code(error));
                }
                fs::rename(source, target);
            },
            [this](milliseconds wait) { waits.push_back(wait); },
        };
    }
};

class AtomicJsonStoreTest : public ::testing::Test
{
protected:
    test::TempDir m_dir;
    fs::path m_target = m_dir.path() / "program_settings.json";
};

TEST_F(AtomicJsonStoreTest, SavesCompactAsciiAndLoadsItBack)
{
    domain::Json payload = domain::Json::object();
    payload["a"] = "ñ";
    payload["list"] = {1, 2};
    // The "nested" folder does not exist yet, so saving has to create it.
    save_json_payload(m_dir.path() / "nested" / "program_settings.json", payload);
    const auto saved = m_dir.path() / "nested" / "program_settings.json";
    // Pins the exact bytes: no blanks, and ñ (U+00F1) written as an escape, so the file is plain
    // ASCII.
    EXPECT_EQ(read_text(saved), R"({"a":"\u00f1","list":[1,2]})");
    EXPECT_EQ(load_json_object(saved), payload);
    EXPECT_EQ(folder_entries(saved.parent_path()), std::vector<std::string>{"program_settings.json"});
}

TEST_F(AtomicJsonStoreTest, UnreadableOrNonObjectStoresAreRefusedByName)
{
    struct Case
    {
        const char* name;
        // No value means no file at all, which is a different case from an empty file.
        std::optional<std::string> content;
        const char* message;
    };
    // Two messages are told apart. Content that parses but is a list or a number is "not an
    // object"; whatever cannot be read or parsed is "corrupt". The nested arrays are balanced, so
    // depth alone is the reason to refuse them, and this must end in the same error rather than
    // exhaust the stack.
    const Case cases[] = {
        {"list", "[1, 2]", "El almacenamiento local program_settings.json no contiene un objeto JSON valido"},
        {"number", "7", "El almacenamiento local program_settings.json no contiene un objeto JSON valido"},
        {"empty file", "", "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
        {"broken JSON", "{\"a\":", "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
        {"invalid UTF-8",
         "{\"a\":\"\xff\"}",
         "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
        {"missing file",
         std::nullopt,
         "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
        {"80,000 nested arrays",
         std::string(80000, '[') + std::string(80000, ']'),
         "El almacenamiento local program_settings.json esta corrupto o no se puede leer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file, without which the missing-file case would find one.
        // Removing a file that is not there is no error.
        fs::remove(m_target);
        if (c.content) {
            write_text(m_target, *c.content);
        }
        // The message carries the bare file name and not the folder, so the whole text can be
        // compared although the temporary path varies.
        EXPECT_THAT([&] { load_json_object(m_target); }, ThrowsMessage<JsonStoreCorruptionError>(StrEq(c.message)));
    }
}

TEST_F(AtomicJsonStoreTest, ReplaceRetriesOnlyPermissionFailures)
{
    struct Case
    {
        const char* name;
        int failures;
        std::errc error;
        bool succeeds;
        int attempts;
        std::vector<milliseconds> waits;
    };
    // Five waits allow six attempts at most, with 1,060 ms of waiting in total.
    const std::vector<milliseconds> all_waits = {
        milliseconds(30), milliseconds(80), milliseconds(150), milliseconds(300), milliseconds(500)};
    // With 5 failures the sixth attempt succeeds after all five waits. With 6 the sixth fails too,
    // and the error goes out without a further wait. A full disk is not expected to clear by
    // itself, so it costs one attempt and no wait.
    const Case cases[] = {
        {"held briefly", 2, std::errc::permission_denied, true, 3, {milliseconds(30), milliseconds(80)}},
        {"held on the fifth wait", 5, std::errc::permission_denied, true, 6, all_waits},
        {"stays locked", 6, std::errc::permission_denied, false, 6, all_waits},
        {"other failure ends at once", 1, std::errc::no_space_on_device, false, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the old content for each case, so that a failed write can be seen to have left
        // it alone.
        write_text(m_target, "{\"old\":true}");
        // A new script per case starts its attempts and waits from nothing.
        ScriptedReplace replace{c.failures, c.error, 0, {}};
        const auto write = [&] {
            save_text_atomically(m_target, "{\"new\":true}", FileAccess::SHARED, replace.operations());
        };
        if (c.succeeds) {
            EXPECT_NO_THROW(write());
            EXPECT_EQ(read_text(m_target), "{\"new\":true}");
        } else if (c.error == std::errc::permission_denied) {
            // Once the waits are used up, a permission failure surfaces as its own error type, and
            // the old content is still complete.
            EXPECT_THROW(write(), domain::PermissionError);
            EXPECT_EQ(read_text(m_target), "{\"old\":true}");
        } else {
            EXPECT_THROW(write(), domain::OsError);
            EXPECT_EQ(read_text(m_target), "{\"old\":true}");
        }
        EXPECT_EQ(replace.attempts, c.attempts);
        EXPECT_EQ(replace.waits, c.waits);
        // No temporary file is left behind, whatever the outcome.
        EXPECT_EQ(folder_entries(m_dir.path()), std::vector<std::string>{"program_settings.json"});
    }
}

TEST_F(AtomicJsonStoreTest, ReadOnlyTargetIsReplacedAndSecretFilesAreOwnerOnly)
{
    write_text(m_target, "old");
    // The file itself can no longer be written. Replacing it works all the same, because a rename
    // needs write permission on the folder and not on the file.
    fs::permissions(m_target, fs::perms::owner_read, fs::perm_options::replace);
    save_text_atomically(m_target, "new");
    EXPECT_EQ(read_text(m_target), "new");

    const auto secret = m_dir.path() / "remembered_login.json";
    save_json_payload(secret, domain::Json::object(), FileAccess::OWNER_ONLY);
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_EQ(read_text(secret), "{}");
}

TEST_F(AtomicJsonStoreTest, TemporaryFilesAreUniqueSiblings)
{
    // Two writers in flight each get their own temporary file next to the target.
    std::vector<fs::path> seen;
    // Notes the temporary path and still performs the rename, so the writes complete and later
    // ones meet a real target.
    ReplaceOperations spy{[&](const fs::path& source, const fs::path& target) {
                              seen.push_back(source);
                              fs::rename(source, target);
                          },
                          [](milliseconds) {
                          }};
    save_text_atomically(m_target, "1", FileAccess::SHARED, spy);
    save_text_atomically(m_target, "2", FileAccess::SHARED, spy);
    copy_file_atomically(m_target, m_dir.path() / "attendance.db", spy);
    // Asserted because the entries are indexed below; one rename is expected per write.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    for (const auto& path : seen) {
        // Compared with the resolved folder, since the temporary folder's own path may run through
        // symbolic links. Being in the target's folder keeps the rename within one file system.
        EXPECT_EQ(path.parent_path(), fs::weakly_canonical(m_dir.path()));
    }
    EXPECT_TRUE(seen[0].filename().string().starts_with(".program_settings-"));
    EXPECT_EQ(seen[0].extension(), ".tmp");
    // The name comes from the target, not the source: copying program_settings.json to
    // attendance.db goes through a file starting ".attendance-" and ending ".db".
    EXPECT_TRUE(seen[2].filename().string().starts_with(".attendance-"));
    EXPECT_EQ(seen[2].extension(), ".db");
}

TEST_F(AtomicJsonStoreTest, CopyKeepsContentTimesAndPermissions)
{
    const auto source = m_dir.path() / "attendance.db";
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 6 + 1 + 4 = 11.
    write_text(source, std::string("SQLite\0data", 11));
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // Two days back, so a copy that merely got the current time cannot pass by chance.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(source, stamp);

    const auto target = m_dir.path() / "backups" / "copy.db";
    copy_file_atomically(source, target);
    EXPECT_EQ(read_text(target), read_text(source));
    EXPECT_EQ(fs::last_write_time(target), stamp);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(folder_entries(target.parent_path()), std::vector<std::string>{"copy.db"});

    // A missing source fails before anything is created in the target's folder.
    const auto elsewhere = m_dir.path() / "not_created" / "copy.db";
    EXPECT_THROW(copy_file_atomically(m_dir.path() / "missing.db", elsewhere), domain::OsError);
    EXPECT_FALSE(fs::exists(elsewhere.parent_path()));
}

} // namespace
} // namespace velmora::persistence
