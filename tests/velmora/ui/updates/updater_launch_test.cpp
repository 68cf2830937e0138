/*
 * Exercises the hand-over from a running client to the external applier: which requests are
 * refused, what the applier is started with and how the copy it runs from is made.
 * FakeInstallation lays out a temporary install folder with a shell script as the applier, and
 * builds the launch environment around a start function given by the caller. Where only the
 * decision matters, that function is a fake that counts or records. One test goes through the
 * update panel and starts the script for real, then reads back the files the script wrote, which
 * ties it to /proc and POSIX calls.
 */
#include "velmora/ui/updates/updater_launch.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTest>

#include "../shell/periodic_central_fakes.h"
#include "temp_dir.h"
#include "ui_recording_prompts.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The runtime copy's file name ends in the first eight characters of this digest, so the literal
// 9c1185a5 in the expected names below has to change together with it.
const std::string kDigest = "9c1185a5c5e9fc54612808977ee8f548b2258d31b5d8a1a1c6b2a0e5b9f7d3e1";

// The applier's stand-in: writes what it was started with, then its arguments file last, as the signal it ran.
constexpr const char* kStubApplier = R"(#!/bin/sh
out="$STUB_OUT"
env > "$out.env"
cat /proc/$$/stat > "$out.stat"
: > "$out.args.part"
for argument in "$@"; do printf '%s\n' "$argument" >> "$out.args.part"; done
mv "$out.args.part" "$out.args"
)";

// Sets the mode outright after writing, so the result does not depend on the umask. The 0700
// default matters for the stub applier, a script that needs its execute bit to be started.
void write_file(const fs::path& path, const std::string& content, fs::perms perms = fs::perms::owner_all)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the mode changes.
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, perms);
}

// An empty argument comes back as an empty string, because the stub prints one line for each. A
// file that cannot be opened gives an empty list, not an exception.
std::vector<std::string> read_lines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

/// An installed client's folder with the applier beside it, and the data folder's updates folder.
struct FakeInstallation
{
    // Must stay the first member: the paths below are initialised from it in declaration order.
    TempDir temp;
    fs::path install_dir = temp.path() / "Horalis";
    fs::path client_exe = install_dir / "velmora";
    // The name comes from the launch code itself, so the stub lies exactly where the launch looks
    // for it.
    fs::path applier = install_dir / ui::updater_applier_file_name();
    // The constructor does not create this folder, which lets a test prove that a refused launch
    // left nothing behind.
    fs::path updates_dir = temp.path() / "data" / "updates";
    fs::path stub_out = temp.path() / "stub";
    // Not beside the updates folder, as with a database named by the environment.
    fs::path database = temp.path() / "elsewhere" / "attendance.db";

    FakeInstallation()
    {
        write_file(client_exe, "client");
        write_file(applier, kStubApplier);
    }

    // Builds a fresh value on each call, so a test can alter one field without touching the
    // installation. The test process itself plays the client, hence its own pid.
    ui::UpdaterLaunchEnvironment environment(ui::DetachedStart start) const
    {
        ui::UpdaterLaunchEnvironment environment;
        environment.installed_build = true;
        environment.client_exe = client_exe;
        environment.client_pid = ::getpid();
        environment.updates_dir = updates_dir;
        environment.database_file = database;
        // PATH lets the stub find env, cat and mv, and STUB_OUT tells it where to write. The other
        // entries are there to see which of them get through to the applier.
        environment.environment = {"PATH=/usr/bin:/bin",
                                   "STUB_OUT=" + stub_out.string(),
                                   "ATTENDANCE_MFA_MASTER_KEY=clave-maestra",
                                   "ATTENDANCE_BACKUP_PASSWORD=clave-copias",
                                   "ATTENDANCE_TIMEZONE=America/Bogota"};
        environment.start_detached = std::move(start);
        return environment;
    }
};

// Turns the outcome into a string that can be compared: the exception's message, or an empty
// string when the launch succeeded. A case that is wrongly accepted therefore fails against its
// expected message.
std::string launch_error(const ui::UpdaterLaunchRequest& request, const ui::UpdaterLaunchEnvironment& environment)
{
    try {
        (void)ui::launch_external_updater(request, environment);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

TEST(UpdaterLaunchTest, RefusesWhatItCannotHandOver)
{
    FakeInstallation installation;
    int starts = 0;
    const auto start = [&](const std::vector<std::string>&, const std::vector<std::string>&) -> std::int64_t {
        return ++starts;
    };
    const fs::path installer = installation.updates_dir / "Horalis-setup.exe";
    struct Case
    {
        const char* name;
        fs::path installer;
        bool installed;
        bool applier;
        const char* error;
    };
    const Case cases[] = {
        {"archive", installation.updates_dir / "Horalis-setup.zip", true, true, "Formato de instalador no permitido"},
        {"development build",
         installer,
         false,
         true,
         "El actualizador externo solo se inicia desde un cliente instalado"},
        {"no applier", installer, true, false, "Esta instalación no incluye el aplicador externo"},
    };
    // The cases share one installation and the applier is never put back once removed, so the case
    // without it has to stay last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.applier) {
            fs::remove(installation.applier);
        }
        ui::UpdaterLaunchEnvironment environment = installation.environment(start);
        environment.installed_build = c.installed;
        EXPECT_EQ(launch_error({c.installer, kDigest, "0.3.0"}, environment), c.error);
    }
    // A refusal comes before any side effect: nothing was started, and not even the updates folder
    // was created.
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(fs::exists(installation.updates_dir));
}

TEST(UpdaterLaunchTest, AVerifiedDownloadStartsTheApplierInItsOwnSessionAndTheClientQuits)
{
    FakeInstallation installation;
    // The upper-case extension is deliberate: the launch has to accept it just like the lower-case
    // one in the package address.
    const fs::path installer = installation.updates_dir / "Horalis-setup.MSI";
    auto launcher = std::shared_ptr<infrastructure::ProcessLauncher>(infrastructure::make_process_launcher());
    std::int64_t started_pid = 0;
    const auto start = [&](const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
        // Keeps the pid the real launcher reports, to be compared later with the one the script
        // saw for itself.
        started_pid = launcher->start_breakaway({argv, environment, {}});
        return started_pid;
    };

    FakeUpdateOffers offers;
    // The version carries blanks on both sides, while the applier is expected to receive a plain
    // 0.3.0.
    offers.offers = {make_offer("u-3",
                                {{"version", " 0.3.0 "},
                                 {"package_url", "https://central.example/Horalis-setup.msi"},
                                 {"package_sha256", kDigest}})};
    // Stands in for the download by putting a file at the path it returns, which also creates the
    // updates folder.
    offers.download_answer = [installer](application::OperationContext&) {
        write_file(installer, "installer");
        return installer;
    };
    RecordingUiPrompts prompts;
    prompts.answer_question(QMessageBox::Yes);
    int quits = 0;
    ui::ManagedTaskRunner runner;
    ui::UpdateOfferPanelOptions options;
    options.prompts = &prompts;
    options.program_version = QStringLiteral("0.2.57");
    options.launch = installation.environment(start);
    options.quit_application = [&] {
        ++quits;
    };
    // Declared after the offers, prompts, runner and options, so it is destroyed before them.
    ui::UpdateOfferPanel panel(offers, runner, options);
    // The offer has to be loaded before the download can be opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.refreshing(); }, 15000));
    panel.open_update_download();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 15000));
    EXPECT_TRUE(prompts.prompts_of(QStringLiteral("critical")).empty());

    const fs::path args_file = installation.stub_out.string() + ".args";
    // The script renames its finished list into place, so once this name exists the list is
    // complete, and the .env and .stat files written before it are too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(args_file); }, 15000));
    const fs::path runtime_copy =
        installation.updates_dir / ("vantorel_updater-runtime-" + std::to_string(::getpid()) + "-9c1185a5");
    // The script's "$@" leaves out the program name, so the list starts at the first option. The
    // closing --restart is a flag without a value.
    EXPECT_EQ(read_lines(args_file),
              (std::vector<std::string>{"--package",
                                        installer.string(),
                                        "--sha256",
                                        kDigest,
                                        "--parent-pid",
                                        std::to_string(::getpid()),
                                        "--install-dir",
                                        installation.install_dir.string(),
                                        "--client-exe",
                                        installation.client_exe.string(),
                                        "--rollback-root",
                                        (installation.updates_dir / "rollbacks").string(),
                                        "--database",
                                        installation.database.string(),
                                        "--target-version",
                                        "0.3.0",
                                        "--restart"}));

    // The runtime copy is owner-only and keeps the applier's time stamp.
    struct stat copy_info
    {
    };
    // The braces are an empty initialiser, not a type body. The struct keyword is needed because a
    // function named stat hides the type.
    struct stat applier_info
    {
    };
    ASSERT_EQ(::stat(runtime_copy.c_str(), &copy_info), 0);
    ASSERT_EQ(::stat(installation.applier.c_str(), &applier_info), 0);
    // The mask drops the file type bits but keeps set-id and sticky bits, so one of those would
    // fail the check as well.
    EXPECT_EQ(copy_info.st_mode & 07777, 0700u);
    EXPECT_EQ(copy_info.st_mtim.tv_sec, applier_info.st_mtim.tv_sec);

    const std::vector<std::string> environment = read_lines(installation.stub_out.string() + ".env");
    const auto has_entry = [&](const std::string& prefix) {
        return std::any_of(environment.begin(), environment.end(), [&](const std::string& entry) {
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            return entry.rfind(prefix, 0) == 0;
        });
    };
    EXPECT_FALSE(has_entry("ATTENDANCE_MFA_MASTER_KEY="));
    EXPECT_FALSE(has_entry("ATTENDANCE_BACKUP_PASSWORD="));
    EXPECT_TRUE(has_entry("ATTENDANCE_TIMEZONE=America/Bogota"));

    // "pid (comm) state ppid pgrp session ...": a session apart from the client's, and not a child of the client, so
    // the client's end does not take it along.
    std::ifstream stat_file(installation.stub_out.string() + ".stat");
    std::string stat_line;
    std::getline(stat_file, stat_line);
    // The command name may itself hold blanks or brackets, so parsing starts after the last
    // closing one. From "812 (sh) S 1 812 812" this leaves "S 1 812 812": state S, parent 1, group
    // 812, session 812.
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 2));
    std::string state;
    long parent = 0;
    long group = 0;
    long session = 0;
    fields >> state >> parent >> group >> session;
    // The conversion stops at the first blank, so it yields the leading pid. Equality shows that
    // the launcher reported the applier itself and not a process in between.
    EXPECT_EQ(std::stol(stat_line), started_pid);
    EXPECT_NE(session, static_cast<long>(::getsid(0)));
    // Zero is also the starting value, so this catches a line that could not be parsed, which the
    // inequality above would let through.
    EXPECT_NE(session, 0);
    EXPECT_NE(parent, static_cast<long>(::getpid()));
}

TEST(UpdaterLaunchTest, APlantedLinkAtTheRuntimeNameIsReplacedNotWrittenThrough)
{
    FakeInstallation installation;
    const fs::path victim = installation.temp.path() / "victim.txt";
    write_file(victim, "original", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(installation.updates_dir);
    const fs::path runtime_copy =
        installation.updates_dir / ("vantorel_updater-runtime-" + std::to_string(::getpid()) + "-9c1185a5");
    // The name is predictable from the pid and digest, so the link can be put there before the
    // launch makes its copy.
    fs::create_symlink(victim, runtime_copy);

    std::vector<std::string> started;
    const auto start = [&](const std::vector<std::string>& argv, const std::vector<std::string>&) -> std::int64_t {
        started = argv;
        return 4242;
    };
    const fs::path installer = installation.updates_dir / "Horalis-setup.exe";
    // Nothing is run here; the made-up pid only shows that the launch returns what the start
    // function gave it.
    EXPECT_EQ(ui::launch_external_updater({installer, kDigest, ""}, installation.environment(start)), 4242);
    EXPECT_FALSE(fs::is_symlink(runtime_copy));
    // This call follows links, so it proves a real file only together with the check before it.
    EXPECT_TRUE(fs::is_regular_file(runtime_copy));
    EXPECT_EQ(read_lines(victim), std::vector<std::string>{"original"});
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.front(), runtime_copy.string());
    // An absent version is handed over as an empty value.
    EXPECT_EQ(started[started.size() - 2], "");
}

TEST(UpdaterLaunchTest, TheApplierEnvironmentLeavesOutOnlyTheSecrets)
{
    // Names are matched whole: the _FILE entry stays although it begins like a withheld one, and
    // the password entry goes even with an empty value. The remaining entries keep their order.
    const std::vector<std::string> client{"ATTENDANCE_MFA_MASTER_KEY=a",
                                          "ATTENDANCE_MFA_MASTER_KEY_FILE=/ruta",
                                          "ATTENDANCE_BACKUP_PASSWORD=",
                                          "HOME=/home/ana"};
    EXPECT_EQ(ui::applier_environment(client),
              (std::vector<std::string>{"ATTENDANCE_MFA_MASTER_KEY_FILE=/ruta", "HOME=/home/ana"}));
}

} // namespace
} // namespace velmora::test
