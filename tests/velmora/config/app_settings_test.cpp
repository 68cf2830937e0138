/*
 * Checks how build_settings turns environment variables into folders, a database path and a
 * database URL, and what it creates on disk. Each test points the variables at a temporary folder
 * through scoped guards, builds the settings and compares them with paths worked out
 * independently. The last test is different: it uses the process-wide settings() record, which
 * keeps the values of its first call. Because the environment belongs to the whole process, a
 * guard has to be alive while the settings are built.
 */
#include "velmora/config/app_settings.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Marks a variable as absent from the environment, which is a different case from one that is set
// to an empty or blank text.
constexpr const char* kUnset = nullptr;

// "{tmp}" in a case stands for the test's temporary folder.
std::optional<std::string> expand(const char* value, const fs::path& tmp)
{
    // No value stays no value, so the variable is cleared and not set to an empty text.
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string text = value;
    const std::string marker = "{tmp}";
    // Searches again from the start after each replacement, which ends as long as the temporary
    // path does not itself contain the marker.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
        text.replace(at, marker.size(), tmp.string());
    }
    return text;
}

// The mask keeps the set-id and sticky bits as well as the ordinary nine, so a comparison with
// owner_all fails if any extra bit is set.
fs::perms permissions_of(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::all;
}

// Sets or clears every variable that decides the base folder for one case.
struct Environment
{
    // Takes the raw table texts and expands them first. The database URL has no parameter: it is
    // cleared so that a value from the shell running the tests cannot get in.
    Environment(const fs::path& tmp,
                const char* attendance_home,
                const char* local_app_data,
                const char* xdg_data_home,
                const char* home)
        : m_values{expand(attendance_home, tmp),
                   expand(local_app_data, tmp),
                   expand(xdg_data_home, tmp),
                   expand(home, tmp)}
        , m_attendance_home("ATTENDANCE_HOME", m_values[0] ? m_values[0]->c_str() : nullptr)
        , m_local_app_data("LOCALAPPDATA", m_values[1] ? m_values[1]->c_str() : nullptr)
        , m_xdg_data_home("XDG_DATA_HOME", m_values[2] ? m_values[2]->c_str() : nullptr)
        , m_home("HOME", m_values[3] ? m_values[3]->c_str() : nullptr)
        , m_db_url("ATTENDANCE_DB_URL", nullptr)
    {}

    // Must stay above the guards: their initialisers take pointers into these strings, and members
    // are built in declaration order and destroyed in reverse, so the strings also outlive the
    // guards.
    std::vector<std::optional<std::string>> m_values;
    ScopedEnv m_attendance_home;
    ScopedEnv m_local_app_data;
    ScopedEnv m_xdg_data_home;
    ScopedEnv m_home;
    ScopedEnv m_db_url;
};

TEST(AppSettingsTest, ChoosesTheBaseFolderAndCreatesItsDataAndLogsFolders)
{
    // One environment and the base folder it should lead to. packaged is passed straight to
    // build_settings.
    struct Case
    {
        const char* name;
        bool packaged;
        const char* attendance_home;
        const char* local_app_data;
        const char* xdg_data_home;
        const char* home;
        const char* expected_base; // relative to the temporary folder
    };
    // The cases fix an order of choice. ATTENDANCE_HOME wins even in a packaged run and is used as
    // it stands; after it a packaged run takes LOCALAPPDATA, then XDG_DATA_HOME, then .local/share
    // below HOME, each with Velmora appended. Blank values count as unset and surrounding blanks
    // are trimmed, so " {tmp}/local " leads to local/Velmora. A relative XDG_DATA_HOME is skipped
    // and not resolved against the working folder.
    const Case cases[] = {
        {.name = "explicit home",
         .packaged = false,
         .attendance_home = "{tmp}/explicit",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "explicit"},
        {.name = "explicit home is trimmed",
         .packaged = false,
         .attendance_home = "  {tmp}/trimmed \t",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "trimmed"},
        {.name = "tilde expands to the user's home",
         .packaged = false,
         .attendance_home = "~/vh",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "user/vh"},
        {.name = "bare tilde is the user's home",
         .packaged = false,
         .attendance_home = "~",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "user"},
        {.name = "dots are resolved",
         .packaged = false,
         .attendance_home = "{tmp}/a/../dotted",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "dotted"},
        {.name = "links are resolved",
         .packaged = false,
         .attendance_home = "{tmp}/link",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "real"},
        {.name = "explicit home wins in a packaged run",
         .packaged = true,
         .attendance_home = "{tmp}/explicit",
         .local_app_data = "{tmp}/local",
         .xdg_data_home = "{tmp}/xdg",
         .home = "{tmp}/user",
         .expected_base = "explicit"},
        {.name = "blank home falls back to the packaged default",
         .packaged = true,
         .attendance_home = "   ",
         .local_app_data = kUnset,
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "user/.local/share/Velmora"},
        {.name = "local application data",
         .packaged = true,
         .attendance_home = kUnset,
         .local_app_data = " {tmp}/local ",
         .xdg_data_home = kUnset,
         .home = "{tmp}/user",
         .expected_base = "local/Velmora"},
        {.name = "blank local application data is ignored",
         .packaged = true,
         .attendance_home = kUnset,
         .local_app_data = "  ",
         .xdg_data_home = "{tmp}/xdg",
         .home = "{tmp}/user",
         .expected_base = "xdg/Velmora"},
        {.name = "data home of the user",
         .packaged = true,
         .attendance_home = "",
         .local_app_data = kUnset,
         .xdg_data_home = "{tmp}/xdg",
         .home = "{tmp}/user",
         .expected_base = "xdg/Velmora"},
        {.name = "relative data home is ignored",
         .packaged = true,
         .attendance_home = kUnset,
         .local_app_data = kUnset,
         .xdg_data_home = "relative/xdg",
         .home = "{tmp}/user",
         .expected_base = "user/.local/share/Velmora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // The base folder is expected with its links resolved, so the expectation must start from
        // a resolved path too; otherwise the test would fail wherever the temporary folder is
        // reached through a link.
        const fs::path root = fs::canonical(tmp.path());
        fs::create_directories(root / "user");
        fs::create_directories(root / "real");
        // Gives the "links are resolved" case its target: a home of link must be reported as real.
        fs::create_directory_symlink(root / "real", root / "link");
        // Declared after tmp, so the variables are restored before the folder they point to goes
        // out of scope.
        Environment env(root, c.attendance_home, c.local_app_data, c.xdg_data_home, c.home);

        const AppSettings settings = build_settings(c.packaged);

        const fs::path base = root / c.expected_base;
        EXPECT_EQ(settings.base_dir, base);
        EXPECT_EQ(settings.data_dir, base / "data");
        EXPECT_EQ(settings.logs_dir, base / "logs");
        EXPECT_EQ(settings.db_path, base / "data" / "attendance.db");
        EXPECT_TRUE(fs::is_directory(settings.data_dir));
        EXPECT_TRUE(fs::is_directory(settings.logs_dir));
        // An exact comparison: new folders must be open to their owner and to nobody else,
        // whatever the umask of the test run.
        EXPECT_EQ(permissions_of(settings.data_dir), fs::perms::owner_all);
        EXPECT_EQ(permissions_of(settings.logs_dir), fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(root / "a")) << "a folder named only to be left again is not created";
    }
}

TEST(AppSettingsTest, DatabaseUrlDefaultsToTheDatabaseFile)
{
    // A null expected value stands for the URL derived from db_path, which is known only once the
    // temporary folder exists.
    struct Case
    {
        const char* name;
        const char* db_url;
        const char* expected; // nullptr: the default URL of db_path
    };
    // Blanks decide only whether the variable counts as set. A text with anything else in it is
    // used untrimmed, unlike ATTENDANCE_HOME, which loses its surrounding blanks.
    const Case cases[] = {
        {"unset", kUnset, nullptr},
        {"empty", "", nullptr},
        {"blanks only", "  \t ", nullptr},
        {"another file", "sqlite:////srv/other/attendance.db", "sqlite:////srv/other/attendance.db"},
        {"used unchanged, blanks included", " sqlite:///relative.db ", " sqlite:///relative.db "},
    };
    TempDir tmp;
    // Shared by the cases, so db_path is the same in each and only the URL varies.
    ScopedEnv home("ATTENDANCE_HOME", tmp.path().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv url("ATTENDANCE_DB_URL", c.db_url);

        const AppSettings settings = build_settings();

        const fs::path db_path = fs::canonical(tmp.path()) / "data" / "attendance.db";
        EXPECT_EQ(settings.db_path, db_path) << "the database file stays the default whatever the URL";
        EXPECT_EQ(settings.db_url, c.expected ? std::string(c.expected) : "sqlite:///" + db_path.generic_string());
    }
}

TEST(AppSettingsTest, BuildingTwiceGivesEqualRecordsAndLeavesExistingFoldersAlone)
{
    TempDir tmp;
    const fs::path base = fs::canonical(tmp.path()) / "base";
    fs::create_directories(base / "data");
    // Deliberately wider than the owner-only mode given to new folders, so a build that reset the
    // mode of an existing folder would be noticed. The logs folder is not made here and must come
    // out owner-only.
    fs::permissions(base / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(base / "data" / "attendance.db") << "kept";
    ScopedEnv home("ATTENDANCE_HOME", base.c_str());
    ScopedEnv url("ATTENDANCE_DB_URL", nullptr);

    const AppSettings first = build_settings();
    const AppSettings second = build_settings();

    EXPECT_EQ(first, second);
    // These literals pin the built-in defaults; changing one in the settings means changing it
    // here.
    EXPECT_EQ(first.app_name, "Horalis - Etapa 1");
    EXPECT_EQ(first.default_global_alert_threshold_minutes, 15);
    EXPECT_EQ(first.default_max_shift_hours, 14);
    EXPECT_EQ(first.default_max_break_minutes, 180);
    EXPECT_EQ(first.processor_version, "1.0.0");
    EXPECT_EQ(permissions_of(base / "data"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(permissions_of(base / "logs"), fs::perms::owner_all);
    std::string content;
    // Reads a single word, which is enough for the text written above.
    std::ifstream(base / "data" / "attendance.db") >> content;
    EXPECT_EQ(content, "kept");
}

TEST(AppSettingsTest, FailsWhenAFolderCannotBeCreated)
{
    // Either a plain file occupies the name of a needed folder or the base refuses new entries;
    // both must surface as a filesystem_error and not as settings with missing folders.
    struct Case
    {
        const char* name;
        const char* in_the_way; // a file created at this path below the base
        bool read_only_base;
    };
    const Case cases[] = {
        {"a file named data", "data", false},
        {"a file named logs", "logs", false},
        {"a base folder without write access", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.read_only_base && ::geteuid() == 0) {
            continue; // the superuser writes anywhere
        }
        TempDir tmp;
        const fs::path base = tmp.path() / "base";
        fs::create_directories(base);
        if (c.in_the_way != nullptr) {
            std::ofstream(base / c.in_the_way) << "x";
        }
        if (c.read_only_base) {
            // The base can still be listed and entered but takes no new entries, so the failure
            // comes from creating a folder and not from reaching the base.
            fs::permissions(base, fs::perms::owner_read | fs::perms::owner_exec);
        }
        ScopedEnv home("ATTENDANCE_HOME", base.c_str());

        EXPECT_THROW(build_settings(), fs::filesystem_error);

        // Gives write access back, without which nothing below base could be deleted. EXPECT_THROW
        // does not end the test when it fails, so this line is reached in that case too.
        fs::permissions(base, fs::perms::owner_all);
    }
}

// The build names the tree beside its programs, this test binary among them; no program holds the path itself.
TEST(AppSettingsTest, ADevelopmentBuildFindsTheTreeItWasBuiltFrom)
{
    // Both sides are resolved so that different spellings of one folder compare equal. canonical
    // throws when a path does not exist, so a wrong root also fails the test.
    EXPECT_EQ(fs::canonical(development_root()), fs::canonical(VELMORA_SOURCE_DIR));
}

TEST(AppSettingsTest, ProcessWideRecordIsBuiltOnce)
{
    // No guard is active here, so if this is the first call in the process, the record comes from
    // the environment the test run was started with.
    const AppSettings& first = settings();
    {
        TempDir elsewhere;
        ScopedEnv home("ATTENDANCE_HOME", elsewhere.path().c_str());
        // The same address shows that no second record was built, and the unchanged base_dir shows
        // that the stored one was not refreshed from the new variable.
        EXPECT_EQ(&settings(), &first);
        EXPECT_EQ(settings().base_dir, first.base_dir);
    }
    // Checked after the other temporary folder has gone out of scope, so the record must not
    // depend on it.
    EXPECT_TRUE(fs::is_directory(first.data_dir));
}

} // namespace
} // namespace velmora::config
