/*
 * Plays whole updates against a throwaway installation and checks what each one leaves behind:
 * exit code, error text, log events, files and snapshots. Each test builds an UpdateScenario,
 * writes a fake installer, takes a command line from arguments() and hands it to run(), or in the
 * last test to the separate program. The package must be in its final form before arguments() is
 * called, because its digest goes into the command line, and trees used for comparison are
 * captured before the run. Exit code 0 means completed, 2 means failed and rolled back, and 3
 * means stopped without a completed rollback.
 */
#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process_probe.h"
#include "temp_dir.h"
#include "update_scenario.h"
#include "velmora/domain/json.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using domain::Json;

// Compared as a whole, so an additional, absent or reordered event fails the test. A requested
// restart adds no entry: runs with and without one are held to the same list.
const std::vector<std::string> kCompletedEvents = {
    "update.started",
    "update.snapshot_created",
    "update.installer_started",
    "update.health_check_passed",
    "update.completed",
};

// A long-running stand-in for the client; killed and reaped when the test ends.
class RunningProcess
{
public:
    // The text goes to sleep unchanged, which lets a test ask for a fraction of a second such as
    // "0.2".
    explicit RunningProcess(const char* seconds)
    {
        // Both processes go on from here. The child becomes sleep, and if that fails it leaves
        // through _exit, so that it neither runs the rest of the test a second time nor flushes
        // output buffers copied from the parent.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sleep", "sleep", seconds, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // The kill has to come before waitpid, which would otherwise block until sleep ends by itself.
    ~RunningProcess()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // A copy would kill and reap the same process id a second time, when that id may already
    // belong to another process.
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const
    {
        return m_pid;
    }

private:
    pid_t m_pid = -1;
};

// Swaps the value that follows an option: with_value({"--parent-pid", "10"}, "--parent-pid", "42")
// gives {"--parent-pid", "42"}. The option should occur once, as the new value is moved into its
// place. A list without the option comes back unchanged.
std::vector<std::string> with_value(std::vector<std::string> arguments, const std::string& name, std::string value)
{
    // Comparing i + 1 with the size skips a name in last place, which has no value after it, and
    // also holds for an empty list, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) {
            arguments[i + 1] = std::move(value);
        }
    }
    return arguments;
}

// The database and its journals, without the updates folder beside them.
TreeState data_files(const UpdateScenario& scenario)
{
    TreeState files = capture_tree(scenario.database().parent_path());
    // Keys are paths relative to the captured folder, so the prefix keeps "attendance.db" together
    // with its "-wal" and "-shm" files. Logs and snapshots change in a run and would spoil a
    // before and after comparison.
    std::erase_if(files, [](const auto& entry) { return !entry.first.starts_with("attendance.db"); });
    return files;
}

// The widest check of a successful run: what the installer received, the exact log, the snapshot
// and its record, the success record and the restart.
TEST(UpdaterRunTest, CompletesAnExeUpdateAndRestartsTheClient)
{
    UpdateScenario scenario;
    // Both values are set in this process, from which a child would normally inherit them. They
    // share the prefix "secret-", so the single search in the installer's recorded environment
    // covers both.
    ScopedEnv mfa_key("ATTENDANCE_MFA_MASTER_KEY", "secret-mfa-key");
    ScopedEnv backup_password("ATTENDANCE_BACKUP_PASSWORD", "secret-backup-password");
    // The upper-case extension shows that the package kind is recognised whatever its case.
    const fs::path package = scenario.write_installer("Setup.EXE", scenario.new_version_body());
    const std::vector<std::string> arguments = scenario.arguments(package, true);

    const updater::MainOutcome outcome = scenario.run(arguments);

    ASSERT_EQ(outcome.exit_code, 0) << scenario.err();
    EXPECT_TRUE(outcome.remove_runtime_copy);
    EXPECT_EQ(scenario.err(), "");
    EXPECT_EQ(scenario.trace("installer.args"), "/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n");
    EXPECT_EQ(scenario.trace("installer.env").find("secret-"), std::string::npos);
    EXPECT_EQ(scenario.trace("health.runs"), "1\n");
    EXPECT_EQ(read_text(scenario.install_dir() / "app.dat"), "version 2");
    // A completed update removes the downloaded package, while the failure tests below expect it
    // to stay.
    EXPECT_FALSE(fs::exists(package));

    EXPECT_EQ(scenario.events(), kCompletedEvents);
    const std::vector<std::string> lines = scenario.log_lines();
    ASSERT_EQ(lines.size(), kCompletedEvents.size());
    // Index 5 is the parent's process id, so this line depends on the order in which arguments()
    // builds its list. The id is spliced in without quotes because the log holds it as a number.
    EXPECT_EQ(lines.front(),
              R"({"timestamp":"2026-01-01T00:00:00.000000+00:00","event":"update.started","parent_pid":)" +
                  arguments[5] + R"(,"version":"2.0.0"})");
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with(R"({"timestamp":"2026-01-01T00:00:00.000000+00:00","event":")")) << line;
        // Parsing a line and dumping it again must give the same text, which proves that it is
        // compact JSON with non-ASCII characters escaped.
        EXPECT_EQ(domain::dump_compact_ascii(domain::parse_json(line)), line);
    }

    const std::vector<fs::path> snapshots = scenario.snapshot_folders();
    ASSERT_EQ(snapshots.size(), 1U);
    const fs::path snapshot = snapshots.front();
    // The name carries the manual clock's time in compact UTC form. What follows the last hyphen
    // differs between runs, so it only has to be non-empty.
    EXPECT_TRUE(std::regex_match(snapshot.filename().string(), std::regex("rollback-20260101T000000Z-.+")));
    // The 7 counts the entries in the "files" list of the snapshot record checked further down.
    // Folders are not part of that number.
    EXPECT_EQ(domain::parse_json(lines[1]),
              (Json{{"timestamp", "2026-01-01T00:00:00.000000+00:00"},
                    {"event", "update.snapshot_created"},
                    {"files", 7},
                    {"snapshot", snapshot.string()}}));
    EXPECT_EQ(domain::parse_json(lines[2]).at("package"), package.string());
    EXPECT_TRUE(fs::is_directory(snapshot / "files"));
    // The private copy of the package is what ran, and it is gone once the run is over.
    EXPECT_TRUE(scenario.trace("installer.self").starts_with((snapshot / "package").string() + "/"));
    EXPECT_FALSE(fs::exists(snapshot / "package"));

    // The escape is looked for in the raw text, since an escaped and a plain "é" are equal once
    // parsed.
    const std::string record_text = read_text(snapshot / "snapshot.json");
    EXPECT_NE(record_text.find(R"("docs/l\u00e9ame.txt")"), std::string::npos) << record_text;
    Json record = domain::parse_json(record_text);
    // Folders are recorded with their modes, so a restore can make them again as they were.
    ASSERT_TRUE(record.contains("folders") && record.contains("install_dir_mode"));
    std::vector<std::string> folders;
    for (const auto& folder : record["folders"]) {
        folders.push_back(folder.at("path").get<std::string>());
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"docs", "lib"}));
    // The modes are not compared with fixed values here, so both keys are removed. The dump of the
    // rest must then match in full, which also rules out keys that nobody expected.
    record.erase("folders");
    record.erase("install_dir_mode");
    EXPECT_EQ(
        record.dump(),
        Json({{"created_at", "2026-01-01T00:00:00.000000+00:00"},
              {"install_dir", scenario.install_dir().string()},
              {"files", {"app.dat", "current", "docs/léame.txt", "lib/core.so", "lib/old.so", "shared", "velmora"}},
              {"target_version", "2.0.0"}})
            .dump());
    EXPECT_EQ(read_text(scenario.rollback_root() / "last-success.json"),
              R"({"version":"2.0.0","installed_at":"2026-01-01T00:00:00.000000+00:00","snapshot":")" +
                  snapshot.string() + "\"}");

    // The restarted client is a process of its own and may write its trace after run() has
    // returned, hence a wait of up to ten seconds instead of a plain read.
    EXPECT_EQ(wait_for_file(scenario.trace_dir() / "client.starts", std::chrono::seconds(10)),
              "started with 0 arguments\n");
}

// The same exit code can be a success for an msi and a failure for an exe, so each case pairs a
// package name with a code and the outcome expected of the run.
TEST(UpdaterRunTest, InstallerExitCodesAreJudgedByThePackageKind)
{
    struct Case
    {
        const char* name;
        const char* package_name;
        int exit_code;
        int expected;
        // Searched for in the raw log line, where "ó" is written as an escape; this is why the
        // values carry a doubled backslash. It stays empty for cases that succeed.
        const char* error;
    };
    // Exit statuses keep eight bits: 3010 arrives as 194 and 1641 as 105.
    const Case cases[] = {
        {"exe finished", "setup.exe", 0, 0, ""},
        {"exe asking for a reboot",
         "setup.exe",
         3010,
         2,
         "UpdateFailure: El instalador termin\\u00f3 con c\\u00f3digo 194"},
        {"msi finished", "setup.msi", 0, 0, ""},
        {"msi asking for a reboot", "setup.msi", 3010, 0, ""},
        {"msi that started a reboot", "Setup.MSI", 1641, 0, ""},
        {"msi failed", "setup.msi", 1603, 2, "UpdateFailure: El instalador termin\\u00f3 con c\\u00f3digo 67"},
    };
    // In the failing msi case 1603 is cut to 1603 - 6 * 256 = 67, which is neither 194 nor 105 and
    // therefore counts as an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateScenario scenario;
        const bool msi = std::string(c.package_name).ends_with(".msi") || std::string(c.package_name).ends_with(".MSI");
        // The fake msiexec and the package get the same exit code, so the result alone cannot tell
        // which of them ran. The trace files checked below do.
        const fs::path msiexec_folder = scenario.write_msiexec(c.exit_code);
        // The fake's folder goes first so that it is found before a real msiexec. The old PATH
        // stays behind it for the tools that the shell scripts call.
        ScopedEnv path("PATH", (msiexec_folder.string() + ":" + std::getenv("PATH")).c_str());
        const fs::path package = scenario.write_installer(c.package_name, scenario.new_version_body(), c.exit_code);

        EXPECT_EQ(scenario.run(scenario.arguments(package)).exit_code, c.expected) << scenario.err();

        if (msi) {
            // Only the text of the path is needed, as the private copy is already deleted after a
            // successful run. With no snapshot, at(0) throws instead of reading past the end.
            const std::string copy = (scenario.snapshot_folders().at(0) / "package" / c.package_name).string();
            EXPECT_EQ(scenario.trace("msiexec.args"), "/i\n" + copy + "\n/qn\n/norestart\n");
            // An msi is data for msiexec, so the package script itself must not have been
            // executed.
            EXPECT_EQ(scenario.trace("installer.runs"), "");
        } else {
            EXPECT_EQ(scenario.trace("installer.runs"), "run\n");
        }
        if (c.expected == 0) {
            EXPECT_EQ(scenario.events(), kCompletedEvents);
        } else {
            const std::vector<std::string> lines = scenario.log_lines();
            // Keeps size() - 2 below from wrapping. The failure is the second entry from the end,
            // because the rollback entry follows it.
            ASSERT_GE(lines.size(), 2U);
            EXPECT_NE(lines[lines.size() - 2].find(c.error), std::string::npos) << lines[lines.size() - 2];
            EXPECT_EQ(scenario.events().back(), "update.rolled_back");
            EXPECT_TRUE(fs::exists(package));
        }
    }
}

TEST(UpdaterRunTest, MsiWithoutMsiexecIsRolledBack)
{
    UpdateScenario scenario;
    TempDir empty_bin;
    // PATH is replaced, not extended, so no msiexec can be found on it. The installer then cannot
    // start, and this is handled like an installer that failed: exit code 2 and a restored
    // installation.
    ScopedEnv path("PATH", empty_bin.path().c_str());
    const fs::path package = scenario.write_installer("setup.msi", "");
    const TreeState before = capture_tree(scenario.install_dir());

    EXPECT_EQ(scenario.run(scenario.arguments(package)).exit_code, 2);

    const std::vector<std::string> lines = scenario.log_lines();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines[lines.size() - 2].find(R"("error":"OSError: No se encontr\u00f3 el programa \"msiexec\"")"),
              std::string::npos)
        << lines[lines.size() - 2];
    EXPECT_EQ(capture_tree(scenario.install_dir()), before);
}

// Breaks the update at different points, by exit code, by time limit and by a missing client, and
// expects the same end each time: exit code 2, a failure entry, a rollback entry and the old state
// back.
TEST(UpdaterRunTest, FailedStepsRestoreTheInstallationAndTheDatabase)
{
    struct Case
    {
        const char* name;
        std::string installer_body;
        int installer_exit;
        int health_exit;
        std::string health_body;
        const char* error;
        bool restart;
        // False when the installer creates no folders, so that the restored tree must equal the
        // old one without additions.
        bool adds_folders = true;
    };
    // Only lends its paths and script bodies to the table and is never run. Each case then gets a
    // scenario of its own, so that no damage carries over to the next.
    UpdateScenario layout;
    const std::string new_version = layout.new_version_body();
    const std::string remove_client = "rm -f " + layout.client_exe().string() + "\n";
    const Case cases[] = {
        {"installer refused",
         new_version,
         1,
         0,
         "",
         "UpdateFailure: El instalador termin\\u00f3 con c\\u00f3digo 1",
         false},
        {"installer over its time", new_version + "sleep 30\n", 0, 0, "", "TimeoutError: ", false},
        {"installer left no client",
         new_version + remove_client,
         0,
         0,
         "",
         "UpdateFailure: La actualizaci\\u00f3n no dej\\u00f3 el ejecutable principal",
         false},
        {"health check failed",
         new_version,
         0,
         1,
         layout.database_change_body(),
         "UpdateFailure: La verificaci\\u00f3n posterior termin\\u00f3 con c\\u00f3digo 1",
         true},
        {"health check over its time",
         new_version,
         0,
         0,
         layout.database_change_body() + "sleep 30\n",
         "TimeoutError: ",
         false},
        {"installer removed the installation",
         "rm -rf '" + layout.install_dir().string() + "'\n",
         1,
         0,
         "",
         "UpdateFailure: El instalador termin\\u00f3 con c\\u00f3digo 1",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateScenario scenario;
        // Each fake reads its paths from its own scenario.
        auto localised = [&](std::string text) {
            // Rewrites each occurrence of the layout's root. The search resumes where the
            // replacement begins, so it ends only because a scenario's own root does not contain
            // the layout's root.
            for (std::size_t at = 0; (at = text.find(layout.root().string(), at)) != std::string::npos;) {
                text.replace(at, layout.root().string().size(), scenario.root().string());
            }
            return text;
        };
        scenario.set_health_check(c.health_exit, localised(c.health_body));
        const fs::path package = scenario.write_installer("setup.exe", localised(c.installer_body), c.installer_exit);
        // The trees are captured after the fakes are written and right before the run, so that the
        // setup's own changes count as part of the state to be restored.
        const TreeState install_before = capture_tree(scenario.install_dir());
        const TreeState data_before = data_files(scenario);
        const TreeState outside_before = capture_tree(scenario.outside_dir());
        updater::UpdaterLimits limits = UpdateScenario::short_limits();
        // One second is far below the "sleep 30" of the two timeout cases, which keeps them short,
        // yet the other scripts must be able to finish within it.
        limits.installer = limits.health_check = std::chrono::seconds(1);

        const updater::MainOutcome outcome = scenario.run(scenario.arguments(package, c.restart), limits);

        EXPECT_EQ(outcome.exit_code, 2) << scenario.err();
        const std::vector<std::string> lines = scenario.log_lines();
        ASSERT_GE(lines.size(), 2U);
        // The expected text only has to begin the error field, so "TimeoutError: " matches
        // whatever message follows it.
        EXPECT_NE(lines[lines.size() - 2].find(R"("event":"update.failed","error":")" + std::string(c.error)),
                  std::string::npos)
            << lines[lines.size() - 2];
        EXPECT_EQ(domain::parse_json(lines.back()),
                  (Json{{"timestamp", "2026-01-01T00:00:00.000000+00:00"},
                        {"event", "update.rolled_back"},
                        {"snapshot", scenario.snapshot_folders().at(0).string()}}));

        // Byte- and time-identical; the folders the installer added stay, empty.
        TreeState expected = install_before;
        // A restore brings back old files and removes new ones but leaves new folders. Time and
        // mode are zero because captured folders count by presence alone.
        if (c.adds_folders) {
            expected["plugins"] = EntryState{"folder", "", 0, 0};
            expected["plugins/extra"] = EntryState{"folder", "", 0, 0};
        }
        EXPECT_EQ(capture_tree(scenario.install_dir()), expected);
        // Two cases change the database during the health check, after the installer has already
        // succeeded, so this also covers a late rollback of the data.
        EXPECT_EQ(data_files(scenario), data_before);
        EXPECT_EQ(capture_tree(scenario.outside_dir()), outside_before);
        EXPECT_TRUE(fs::exists(package));
        // A rollback also honours the restart request and starts the restored client.
        if (c.restart) {
            EXPECT_EQ(wait_for_file(scenario.trace_dir() / "client.starts", std::chrono::seconds(10)),
                      "started with 0 arguments\n");
        }
    }
}

TEST(UpdaterRunTest, RollbackDeletesJournalsThatAppearedAfterTheSnapshot)
{
    UpdateScenario scenario;
    // The journals must be gone before the snapshot, so that the ones written by the health check
    // are new to it. The expected state is captured after this for the same reason.
    fs::remove(scenario.database().string() + "-wal");
    fs::remove(scenario.database().string() + "-shm");
    const TreeState data_before = data_files(scenario);
    const std::string db = scenario.database().string();
    // Changes the database, creates both journals and then fails with 1. Putting back the database
    // alone would not do: SQLite could apply a leftover "-wal" file to the restored database.
    scenario.set_health_check(
        1, "printf 'db v2' > '" + db + "'\nprintf 'wal' > '" + db + "-wal'\nprintf 'shm' > '" + db + "-shm'\n");
    const fs::path package = scenario.write_installer("setup.exe", "");

    EXPECT_EQ(scenario.run(scenario.arguments(package)).exit_code, 2);

    EXPECT_EQ(data_files(scenario), data_before);
}

TEST(UpdaterRunTest, IncompleteSnapshotEndsWithExitThreeWithoutRolledBack)
{
    UpdateScenario scenario;
    // The installer deletes a file from the snapshot and then fails, so the rollback it causes
    // finds its own source incomplete. The path is left unquoted because the shell has to expand
    // the star: the folder's name is not known in advance.
    const fs::path package = scenario.write_installer(
        "setup.exe",
        scenario.new_version_body() + "rm -f " + scenario.rollback_root().string() + "/rollback-*/files/app.dat\n",
        1);

    // A restart is requested so that the empty client trace below means something: after a failed
    // restore the client is not started.
    const updater::MainOutcome outcome = scenario.run(scenario.arguments(package, true));

    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(scenario.err(), "El snapshot de restauración está incompleto\n");
    const std::vector<std::string> events = scenario.events();
    EXPECT_EQ(events.back(), "update.failed");
    EXPECT_EQ(std::count(events.begin(), events.end(), "update.rolled_back"), 0);
    EXPECT_EQ(scenario.trace("client.starts"), "");
}

TEST(UpdaterRunTest, ClientThatKeepsRunningEndsWithExitThree)
{
    UpdateScenario scenario;
    // Thirty seconds outlast the short limit on waiting for the client.
    RunningProcess client("30");
    const fs::path package = scenario.write_installer("setup.exe", scenario.new_version_body());
    const TreeState before = capture_tree(scenario.install_dir());

    const updater::MainOutcome outcome =
        scenario.run(with_value(scenario.arguments(package), "--parent-pid", std::to_string(client.pid())));

    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(scenario.err(), "El cliente no terminó dentro del tiempo seguro\n");
    // The wait comes before the snapshot and the installer, so giving up leaves nothing to roll
    // back and only the start entry in the log.
    EXPECT_EQ(scenario.events(), std::vector<std::string>{"update.started"});
    EXPECT_EQ(scenario.trace("installer.runs"), "");
    EXPECT_TRUE(scenario.snapshot_folders().empty());
    EXPECT_TRUE(fs::exists(package));
    EXPECT_EQ(capture_tree(scenario.install_dir()), before);
}

TEST(UpdaterRunTest, ClientThatEndsDuringTheWaitIsFollowedAtOnce)
{
    UpdateScenario scenario;
    // The child is not reaped here before the destructor, so its process id can still exist as a
    // zombie after sleep has ended. The wait has to take that as ended too.
    RunningProcess client("0.2");
    const fs::path package = scenario.write_installer("setup.exe", "");
    updater::UpdaterLimits limits = UpdateScenario::short_limits();
    limits.parent_wait = std::chrono::seconds(60);
    // Real elapsed time is needed, and the scenario's manual clock does not supply it.
    const auto started = std::chrono::steady_clock::now();

    const updater::MainOutcome outcome =
        scenario.run(with_value(scenario.arguments(package), "--parent-pid", std::to_string(client.pid())), limits);

    EXPECT_EQ(outcome.exit_code, 0) << scenario.err();
    // Thirty seconds lie well above the client's 0.2 and well below the limit of 60, so a slow
    // machine passes while a wait for the full limit fails.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST(UpdaterRunTest, ChangedPackageEndsWithOnlyTheStartEntry)
{
    UpdateScenario scenario;
    const fs::path package = scenario.write_installer("setup.exe", scenario.new_version_body());
    const std::vector<std::string> arguments = scenario.arguments(package);
    // This has to follow arguments(), which has already put the digest of the old content into the
    // command line.
    write_text(package, read_text(package) + "\n# tampered\n", 0600);
    const TreeState before = capture_tree(scenario.install_dir());

    EXPECT_EQ(scenario.run(arguments).exit_code, 3);

    EXPECT_EQ(scenario.err(), "El paquete cambió después de ser verificado por el cliente\n");
    EXPECT_EQ(scenario.events(), std::vector<std::string>{"update.started"});
    EXPECT_EQ(scenario.trace("installer.runs"), "");
    EXPECT_TRUE(scenario.snapshot_folders().empty());
    EXPECT_EQ(capture_tree(scenario.install_dir()), before);
}

TEST(UpdaterRunTest, ThreeCompletedUpdatesKeepTheTwoNewestSnapshots)
{
    UpdateScenario scenario;
    // A link named like a snapshot is not ours: neither it nor what it points to is touched.
    fs::create_directories(scenario.rollback_root());
    // The name shares the snapshots' prefix, so cleaning up by name alone would take the link for
    // an old snapshot.
    fs::create_directory_symlink(scenario.outside_dir(), scenario.rollback_root() / "rollback-link");
    std::vector<fs::path> first_snapshots;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // A completed run removes the package, so each round writes it again.
        const fs::path package = scenario.write_installer("setup.exe", scenario.new_version_body());
        ASSERT_EQ(scenario.run(scenario.arguments(package)).exit_code, 0) << scenario.err();
        if (run == 0) {
            first_snapshots = scenario.snapshot_folders();
        }
        // Snapshot names carry the time in whole seconds. The step gives the three runs the
        // seconds 00, 01 and 02, which makes their age order clear; those of 01 and 02 should
        // remain.
        scenario.clock().advance(std::chrono::seconds(1));
    }

    std::vector<fs::path> snapshots;
    for (const auto& folder : scenario.snapshot_folders()) {
        if (!fs::is_symlink(folder)) {
            snapshots.push_back(folder);
        }
    }
    ASSERT_EQ(snapshots.size(), 2U);
    for (const auto& first : first_snapshots) {
        // The list may hold the link as well, which is meant to survive, so only a real folder
        // that still exists counts as a failure.
        EXPECT_FALSE(fs::exists(first) && !fs::is_symlink(first)) << first;
    }
    const Json success = domain::parse_json(read_text(scenario.rollback_root() / "last-success.json"));
    // Cleaning up must not delete the snapshot that the success record points to.
    EXPECT_NE(std::find(snapshots.begin(), snapshots.end(), fs::path(success.at("snapshot").get<std::string>())),
              snapshots.end());
    EXPECT_TRUE(fs::is_symlink(scenario.rollback_root() / "rollback-link"));
    EXPECT_TRUE(fs::exists(scenario.outside_dir() / "keep.txt"));
}

// Covers the path through the built program, with its own argument handling and real clock, in
// place of the call inside this process.
TEST(UpdaterRunTest, ProgramRunsAWholeUpdate)
{
    UpdateScenario scenario;
    const fs::path package = scenario.write_installer("setup.exe", scenario.new_version_body());
    std::vector<std::string> argv = {VANTOREL_UPDATER_PROGRAM};
    const std::vector<std::string> arguments = scenario.arguments(package, true);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    const ProgramResult result = run_program(argv);

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(scenario.events(), kCompletedEvents);
    // The real clock makes the time unpredictable, so only its form is checked: six decimals and a
    // UTC offset.
    EXPECT_TRUE(
        std::regex_match(scenario.log_lines().front(),
                         std::regex(R"(\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00","event":.*)")));
    EXPECT_EQ(wait_for_file(scenario.trace_dir() / "client.starts", std::chrono::seconds(10)),
              "started with 0 arguments\n");
}

} // namespace
} // namespace velmora::test
