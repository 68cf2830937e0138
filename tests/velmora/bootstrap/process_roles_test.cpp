/*
 * Checks how the program's arguments decide what it runs, at three depths. choose_role is asked
 * directly for the role, run_main is called with a built argv and callbacks that record which
 * branch was taken, and the run script is started as a real process to see that asking for help
 * leaves the disk as it was. Help and the kiosk worker compete for the same arguments, so the
 * order in which they appear matters in the last two.
 */
#include "velmora/bootstrap/process_roles.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace velmora::bootstrap {
namespace {

TEST(ProcessRolesTest, ChoosesTheRoleFromFlagsAnywhere)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char* name;
        V arguments;
        bool packaged;
        RoleChoice expected;
    };
    // The cases fix an order of precedence: health check, then kiosk, then worker flag, and only
    // when none is present does `packaged` choose between supervisor and client. Only the kiosk
    // role carries arguments on; the others expect an empty list.
    const Case cases[] = {
        {"packaged without flags supervises", {}, true, {ProcessRole::SUPERVISOR, {}}},
        {"development without flags runs the client", {}, false, {ProcessRole::DESKTOP_CLIENT, {}}},
        {"worker flag in a packaged run", {"--attendance-worker"}, true, {ProcessRole::DESKTOP_CLIENT, {}}},
        {"unknown arguments do not change the role", {"--verbose", "x"}, true, {ProcessRole::SUPERVISOR, {}}},
        {"health check", {"--health-check"}, true, {ProcessRole::HEALTH_CHECK, {}}},
        {"health check not in first place", {"-x", "--health-check"}, false, {ProcessRole::HEALTH_CHECK, {}}},
        {"health check wins over the worker flag",
         {"--attendance-worker", "--health-check"},
         true,
         {ProcessRole::HEALTH_CHECK, {}}},
        {"health check wins over the kiosk",
         {"--qr-kiosk-worker", "--health-check"},
         true,
         {ProcessRole::HEALTH_CHECK, {}}},
        {"kiosk gets what follows the first flag",
         {"a", "--qr-kiosk-worker", "--station-id", "7", "--qr-kiosk-worker"},
         false,
         {ProcessRole::QR_KIOSK_WORKER, {"--station-id", "7", "--qr-kiosk-worker"}}},
        {"kiosk wins over the worker flag",
         {"--attendance-worker", "--qr-kiosk-worker"},
         true,
         {ProcessRole::QR_KIOSK_WORKER, {}}},
        {"a flag must match exactly",
         {"--health-check=1", "--attendance-worker2"},
         true,
         {ProcessRole::SUPERVISOR, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_role(c.arguments, c.packaged), c.expected);
    }
}

TEST(ProcessRolesTest, HelpIsTheProgramsOnlyBeforeTheKioskWorkerFlag)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char* name;
        V arguments;
        /// The worker's arguments when the worker runs; none when the help is printed.
        std::optional<V> worker;
    };
    const Case cases[] = {
        {"short help", {"-h"}, std::nullopt},
        {"help beside a role", {"--attendance-worker", "--help"}, std::nullopt},
        {"help before the worker's flag", {"--help", "--qr-kiosk-worker", "--station-id=s"}, std::nullopt},
        {"a value that reads like help", {"--qr-kiosk-worker", "--company-name", "-h"}, V{"--company-name", "-h"}},
        {"help after the worker's flag", {"--qr-kiosk-worker", "--help"}, V{"--help"}},
        {"provisioning after the worker's flag",
         {"--qr-kiosk-worker", "--provision-central-link", "-"},
         V{"--provision-central-link", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As in a real argv the first entry is the program's name, which the worker's expected
        // arguments never include.
        std::vector<std::string> texts{"velmora"};
        texts.insert(texts.end(), c.arguments.begin(), c.arguments.end());
        // The pointers are taken once `texts` is complete, because a later insertion could move
        // the strings and leave argv dangling.
        std::vector<char*> argv;
        for (std::string& text : texts) {
            argv.push_back(text.data());
        }
        std::optional<V> worker;
        std::ostringstream printed;
        // The help is printed to std::cout, so its buffer is swapped for the length of the call
        // and put back before the checks run, while `printed` is still alive.
        std::streambuf* const previous = std::cout.rdbuf(printed.rdbuf());
        const int code = run_main(
            static_cast<int>(argv.size()),
            argv.data(),
            [] {
                ADD_FAILURE() << "the desktop client ran";
                return 1;
            },
            [&worker](const V& arguments) {
                worker = arguments;
                // 7 is neither the 0 of the help nor the 1 of the client, so the exit code shows
                // both which branch ran and that the worker's code is passed on.
                return 7;
            });
        std::cout.rdbuf(previous);
        EXPECT_EQ(worker, c.worker);
        EXPECT_EQ(code, c.worker ? 7 : 0);
        // Help and worker exclude each other: the usage line must appear exactly when the worker
        // did not run.
        EXPECT_EQ(printed.str().find("uso: velmora") != std::string::npos, !c.worker) << printed.str();
    }
}

/// Every file and folder under `root`, relative to it.
std::set<std::string> tree_of(const std::filesystem::path& root)
{
    // A sorted set makes two listings comparable whatever order the directory is walked in; it
    // holds names, not file contents.
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        entries.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return entries;
}

TEST(ProcessRolesTest, TheRunScriptPrintsTheHelpWithoutStartingOrWritingAnything)
{
    // A copy of the script in a checkout of its own, whose folder is then the base folder; the program already built.
    test::TempDir scratch;
    const auto checkout = scratch.path() / "checkout";
    std::filesystem::create_directories(checkout / "scripts");
    std::filesystem::create_directories(scratch.path() / "home");
    std::filesystem::copy_file(VELMORA_RUN_SCRIPT, checkout / "scripts" / "run");
    // The build folder is two levels above the executable: for build/x/velmora it is build.
    const auto build_dir = std::filesystem::path(VELMORA_EXECUTABLE).parent_path().parent_path();
    const std::set<std::string> before = tree_of(scratch.path());

    for (const char* arguments : {"--help", "-h", "--attendance-worker --help"}) {
        SCOPED_TRACE(arguments);
        // HOME lies inside the scratch folder and ATTENDANCE_HOME is removed, so anything the run
        // wrote under its home would show up in tree_of. Error output joins the normal output, so
        // a failed run explains itself in the message.
        const std::string command = "env -u ATTENDANCE_HOME HOME='" + (scratch.path() / "home").string() +
                                    "' VELMORA_SKIP_BUILD=1 VELMORA_BUILD_DIR='" + build_dir.string() + "' '" +
                                    (checkout / "scripts" / "run").string() + "' " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        std::array<char, 4096> buffer{};
        // fread answers 0 at the end of the output, which ends the loop; a short read is appended
        // by its real length.
        while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), read);
        }
        const int status = ::pclose(pipe);
        // WEXITSTATUS means something only after a normal exit, hence WIFEXITED comes first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("uso: velmora"), std::string::npos) << output;
        EXPECT_EQ(tree_of(scratch.path()), before) << "nothing was created: no stand-in, database or keys";
    }
}

} // namespace
} // namespace velmora::bootstrap
