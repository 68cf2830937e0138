/*
 * Runs whole updates against a temporary installation and checks what is left when the installer
 * or the health check fails. Each rollback test records the state before the run, lets shell
 * scripts damage files, folders or the database, and compares the result with that record. One
 * test kills the applier in a forked child halfway through a restore and lets a second run in the
 * parent finish the work from what is on disk. The log, read back as one JSON object per line,
 * tells which way the updater went. The last tests cover updates that complete, with a missing
 * database and with a package given as a link.
 */
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_probe.h"
#include "update_scenario.h"
#include "velmora/domain/json.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// capture_tree leaves folder modes out; a rollback must bring them back too.
std::map<std::string, unsigned> folder_modes(const fs::path& root)
{
    // The root gets the key "." because the iterator visits only what lies below it. The mask
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    std::map<std::string, unsigned> modes;
    struct stat info
    {
    };
    ::lstat(root.c_str(), &info);
    modes["."] = info.st_mode & 07777;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        // symlink_status looks at the entry itself, so a link to a folder, such as "shared", is
        // not listed as a folder.
        if (it->symlink_status().type() == fs::file_type::directory) {
            ::lstat(it->path().c_str(), &info);
            modes[it->path().lexically_relative(root).generic_string()] = info.st_mode & 07777;
        }
    }
    return modes;
}

// Adds what the plain scenario lacks: an empty folder and folders with modes of their own.
void add_folders_with_modes(const UpdateScenario& scenario)
{
    // The modes are set after creation, because create_directories leaves them to the umask. 0750
    // and 0711 are unusual enough that a folder recreated with default rights shows.
    fs::create_directories(scenario.install_dir() / "cache" / "empty");
    fs::permissions(scenario.install_dir() / "cache" / "empty", static_cast<fs::perms>(0750));
    fs::permissions(scenario.install_dir() / "lib", static_cast<fs::perms>(0711));
    fs::permissions(scenario.install_dir(), static_cast<fs::perms>(0755));
}

std::vector<domain::Json> log_entries(const UpdateScenario& scenario)
{
    std::vector<domain::Json> entries;
    for (const auto& line : scenario.log_lines()) {
        entries.push_back(domain::parse_json(line));
    }
    return entries;
}

// Looks for one entry that has the event name and all the given fields; values spread over two
// entries do not count. Other keys in the entry are ignored, and without fields the name alone
// decides.
bool has_event(const UpdateScenario& scenario, const std::string& event, const domain::Json& fields = {})
{
    for (const auto& entry : log_entries(scenario)) {
        if (entry.at("event") != event) {
            continue;
        }
        bool matches = true;
        for (const auto& [key, value] : fields.items()) {
            // contains comes before at, so an entry without the key counts as no match instead of
            // throwing.
            matches = matches && entry.contains(key) && entry.at(key) == value;
        }
        if (matches) {
            return true;
        }
    }
    return false;
}

TEST(UpdaterRollbackTest, RestoresTheSnapshotWhateverTheInstallerLeft)
{
    struct Case
    {
        const char* name;
        // Shell lines run by the failing installer; INSTALL and OUTSIDE stand for the scenario's folders.
        std::string body;
    };
    // Most bodies change the type of an entry, so the restore has to clear what stands in the way
    // before it can put the old entry back. The links to OUTSIDE would let a careless restore
    // write through them into a folder it must not touch.
    const Case cases[] = {
        {"a file became a folder",
         "rm -f INSTALL/lib/core.so\nmkdir -p INSTALL/lib/core.so/sub\necho x > "
         "INSTALL/lib/core.so/sub/f\n"},
        {"a folder became a file", "rm -rf INSTALL/docs\nprintf 'x' > INSTALL/docs\n"},
        {"a folder became a link out of the installation", "rm -rf INSTALL/lib\nln -s OUTSIDE INSTALL/lib\n"},
        {"a link became a file and a file a link",
         "rm -f INSTALL/current INSTALL/app.dat\nprintf 'x' > "
         "INSTALL/current\nln -s OUTSIDE/keep.txt INSTALL/app.dat\n"},
        {"empty folder removed and folder modes changed",
         "rmdir INSTALL/cache/empty\nchmod 0500 INSTALL/lib\nchmod 0700 INSTALL\nchmod 0555 INSTALL/cache\n"},
        {"the installation became a file", "rm -rf INSTALL\nprintf 'x' > INSTALL\n"},
        {"the client became a folder", "rm -f INSTALL/velmora\nmkdir INSTALL/velmora\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateScenario scenario;
        add_folders_with_modes(scenario);
        std::string body = c.body;
        // Each word becomes a quoted path, so INSTALL/docs turns into '.../install'/docs, which
        // the shell joins into one word. The search is case-sensitive and does not take the
        // lower-case folder name just put in for the word again.
        for (const auto& [word, path] : {std::pair<std::string, fs::path>{"INSTALL", scenario.install_dir()},
                                         std::pair<std::string, fs::path>{"OUTSIDE", scenario.outside_dir()}}) {
            for (std::size_t at = 0; (at = body.find(word, at)) != std::string::npos;) {
                body.replace(at, word.size(), "'" + path.string() + "'");
            }
        }
        // Exit code 1 makes the installer fail after the body has done its damage, and that
        // failure starts the rollback.
        const fs::path package = scenario.write_installer("setup.exe", body, 1);
        const TreeState install_before = capture_tree(scenario.install_dir());
        const std::map<std::string, unsigned> modes_before = folder_modes(scenario.install_dir());
        const TreeState outside_before = capture_tree(scenario.outside_dir());

        const updater::MainOutcome outcome = scenario.run(scenario.arguments(package, true));

        // Code 2 is also what a refused command line gives, so the last event is needed to prove
        // that a rollback took place.
        EXPECT_EQ(outcome.exit_code, 2) << scenario.err();
        EXPECT_EQ(scenario.events().back(), "update.rolled_back");
        // The installation has to be a folder again at this point, since the capture iterates over
        // it and throws if it is still a file.
        EXPECT_EQ(capture_tree(scenario.install_dir()), install_before);
        EXPECT_EQ(folder_modes(scenario.install_dir()), modes_before);
        // Catches a restore that followed a planted link and changed keep.txt or added files
        // outside.
        EXPECT_EQ(capture_tree(scenario.outside_dir()), outside_before);
        // The client, late in the restore's order, is back and started again.
        EXPECT_EQ(wait_for_file(scenario.trace_dir() / "client.starts", std::chrono::seconds(10)),
                  "started with 0 arguments\n");
    }
}

TEST(UpdaterRollbackTest, KilledRollbackIsFinishedByTheNextRun)
{
    struct Case
    {
        const char* name;
        // What happens to the database between the killed run and the next one.
        bool client_wrote_meanwhile;
    };
    const Case cases[] = {
        {"database untouched since", false},
        {"client wrote markings meanwhile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateScenario scenario;
        add_folders_with_modes(scenario);
        // The state is recorded after the extra folders are added and before the first run. Both
        // runs are measured against it, so neither may come earlier.
        const TreeState install_before = capture_tree(scenario.install_dir());
        const std::map<std::string, unsigned> modes_before = folder_modes(scenario.install_dir());
        const std::string db_before = read_text(scenario.database());
        // The installer succeeds here and the health check fails after changing the database, so
        // both the files and the database need restoring when the child is killed.
        scenario.set_health_check(1, scenario.database_change_body());
        const fs::path failing = scenario.write_installer(
            "setup.exe",
            scenario.new_version_body() + "rm -rf '" + (scenario.install_dir() / "docs").string() + "'\nprintf x > '" +
                (scenario.install_dir() / "docs").string() + "'\n");
        // Built before the fork, so that the child does nothing but run the updater.
        const std::vector<std::string> failing_arguments = scenario.arguments(failing);

        // The applier is killed once the restore has put back one file, as a power cut or a kill would stop it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGKILL cannot be caught and runs no destructors, so the child does not delete the
            // temporary folder the parent goes on using. If the restore never reports app.dat, the
            // child leaves through _exit(0) and the signal check below fails.
            updater::UpdaterLimits limits = UpdateScenario::short_limits();
            limits.restore_progress = [](const std::string& relative) {
                if (relative == "app.dat") {
                    ::raise(SIGKILL);
                }
            };
            (void)scenario.run(failing_arguments, limits);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Proves that the kill came in the middle: had the restore been complete, the next run
        // would have nothing to finish.
        ASSERT_NE(capture_tree(scenario.install_dir()), install_before);
        // The database still holds the migrated text, which shows that the restore puts files back
        // before it reaches the database.
        EXPECT_EQ(read_text(scenario.database()), "db v2 migrated");
        if (c.client_wrote_meanwhile) {
            write_text(scenario.database(), "db v2 with new markings", 0600);
        }

        // Clears both the failing code and the script that changed the database. The second
        // installer changes nothing either, so differences in the tree come from the resumed
        // rollback alone.
        scenario.set_health_check(0);
        const fs::path quiet = scenario.write_installer("setup2.exe", "");
        const updater::MainOutcome outcome = scenario.run(scenario.arguments(quiet));

        // The second run finishes the old rollback and then completes its own update, hence 0 and
        // not 2.
        ASSERT_EQ(outcome.exit_code, 0) << scenario.err();
        EXPECT_TRUE(has_event(scenario, "update.rolled_back", {{"resumed", true}}));
        // The folders the failed installer added stay, emptied.
        TreeState expected = install_before;
        // Built the way capture_tree records a folder, with no content and with time and mode left
        // at zero.
        expected["plugins"] = EntryState{"folder", "", 0, 0};
        expected["plugins/extra"] = EntryState{"folder", "", 0, 0};
        EXPECT_EQ(capture_tree(scenario.install_dir()), expected);
        std::map<std::string, unsigned> modes = folder_modes(scenario.install_dir());
        // These folders did not exist when modes_before was taken, so they are dropped before
        // comparing.
        modes.erase("plugins");
        modes.erase("plugins/extra");
        EXPECT_EQ(modes, modes_before);
        if (c.client_wrote_meanwhile) {
            // What the client wrote after the kill must survive: the files go back, but the newer
            // database is kept and the log says so.
            EXPECT_EQ(read_text(scenario.database()), "db v2 with new markings");
            EXPECT_TRUE(has_event(scenario, "update.database_kept"));
        } else {
            EXPECT_EQ(read_text(scenario.database()), db_before);
        }
        // No pending restore may remain, whether the database was restored or kept.
        EXPECT_FALSE(fs::exists(scenario.rollback_root() / "restore-pending.json"));
    }
}

TEST(UpdaterRollbackTest, DatabaseNamedByTheClientIsSavedAndRestored)
{
    UpdateScenario scenario;
    const fs::path database = scenario.root() / "elsewhere" / "custom.db";
    // Lies outside the scenario's data folder, so it can be found only through the --database
    // option.
    write_text(database, "custom v1", 0600);
    write_text(fs::path(database.string() + "-wal"), "custom wal v1", 0600);
    const std::string default_db_before = read_text(scenario.database());
    // The health check rewrites the database, deletes its -wal file and then fails. The rollback
    // must therefore overwrite one file and recreate the other.
    scenario.set_health_check(
        1, "printf 'custom v2' > '" + database.string() + "'\nrm -f '" + database.string() + "-wal'\n");
    const fs::path package = scenario.write_installer("setup.exe", "");
    std::vector<std::string> arguments = scenario.arguments(package);
    arguments.insert(arguments.end(), {"--database", database.string()});

    EXPECT_EQ(scenario.run(arguments).exit_code, 2) << scenario.err();

    EXPECT_EQ(read_text(database), "custom v1");
    EXPECT_EQ(read_text(fs::path(database.string() + "-wal")), "custom wal v1");
    // The default database must stay as it was even though another one was restored.
    EXPECT_EQ(read_text(scenario.database()), default_db_before);
    EXPECT_FALSE(has_event(scenario, "update.database_missing"));
}

// A database that does not exist is reported in the log with its path but does not stop the
// update, so the exit code is 0.
TEST(UpdaterRollbackTest, MissingDatabaseIsLogged)
{
    UpdateScenario scenario;
    const fs::path missing = scenario.root() / "elsewhere" / "missing.db";
    const fs::path package = scenario.write_installer("setup.exe", "");
    std::vector<std::string> arguments = scenario.arguments(package);
    arguments.insert(arguments.end(), {"--database", missing.string()});

    EXPECT_EQ(scenario.run(arguments).exit_code, 0) << scenario.err();

    EXPECT_TRUE(has_event(scenario, "update.database_missing", {{"database", missing.string()}}));
}

// The digest in the arguments is taken through the link and so matches the real file. The cleanup
// after a completed update must then delete the path it was given and not the file behind it.
TEST(UpdaterRollbackTest, CompletedUpdateDeletesAPackageLinkNotItsTarget)
{
    UpdateScenario scenario;
    const fs::path real = scenario.write_installer("real-setup.exe", "");
    const fs::path link = scenario.root() / "downloads" / "setup.exe";
    fs::create_symlink(real, link);

    EXPECT_EQ(scenario.run(scenario.arguments(link)).exit_code, 0) << scenario.err();

    // symlink_status looks at the link itself. A plain exists would follow it and also report
    // false for a link left dangling after its target was deleted.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_regular_file(real));
}

} // namespace
} // namespace velmora::test
