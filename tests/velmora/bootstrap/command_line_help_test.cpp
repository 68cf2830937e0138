/*
 * Checks what the program says on the command line and when it has no display. The choice of
 * display variable is tested directly, with a map in place of the environment; the rest runs the
 * real executable through a shell and examines its exit code and combined output. The last test
 * reads the dynamic loader's trace to see which libraries a start pulls in.
 */
#include "velmora/bootstrap/command_line_help.h"

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace velmora::bootstrap {
namespace {

TEST(CommandLineHelpTest, MissingDisplayDependsOnThePlatformAndItsVariable)
{
    using Env = std::map<std::string, std::string>;
    struct Case
    {
        const char* name;
        Env environment;
        bool missing;
    };
    // QT_QPA_PLATFORM decides which variable counts: xcb looks at DISPLAY, wayland at
    // WAYLAND_DISPLAY, and offscreen at neither. Without it, either variable is enough. The mixed
    // cases set the variable of the other platform to show that it does not help.
    const Case cases[] = {
        {"nothing set", {}, true},
        {"empty DISPLAY", {{"DISPLAY", ""}}, true},
        {"X11 display", {{"DISPLAY", ":0"}}, false},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {"offscreen needs no display", {{"QT_QPA_PLATFORM", "offscreen"}}, false},
        {"xcb needs DISPLAY, not Wayland's", {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"wayland needs WAYLAND_DISPLAY", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, true},
        {"xcb with DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the environment and returns an empty string for an unset name, so the
        // function under test cannot tell unset from empty; the "empty DISPLAY" case expects the
        // same result as "nothing set".
        const auto message = missing_display_message([&](const char* name) {
            const auto found = c.environment.find(name);
            return found != c.environment.end() ? found->second : std::string();
        });
        EXPECT_EQ(message.has_value(), c.missing);
        // The message must also offer a way out, by naming the offscreen platform.
        if (message) {
            EXPECT_NE(message->find("DISPLAY"), std::string::npos);
            EXPECT_NE(message->find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
        }
    }
}

// An exit code of -1 means that the pipe could not be opened or that the shell did not exit
// normally.
struct ProgramRun
{
    int exit_code = -1;
    std::string output;
};

// Runs the real program through the shell with the given prefix (variables to unset) and its arguments.
ProgramRun run_program(const std::string& prefix, const std::string& arguments)
{
    // The quotes keep a path with blanks in one piece, while the prefix and the arguments are left
    // for the shell to split. The final redirection sends standard error into the same pipe, since
    // popen captures standard output alone.
    const std::string command = prefix + " '" VELMORA_EXECUTABLE "' " + arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer{};
    // fread returns 0 at the end of the output, which ends the loop. Reading to the end before
    // pclose keeps the program from blocking on a full pipe or losing its reader while it still
    // writes.
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        run.output.append(buffer.data(), read);
    }
    // pclose waits for the shell and returns a wait status, which has to be unpacked before it can
    // be compared with an exit code.
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CommandLineHelpTest, TheProgramExplainsItselfAndRefusesToStartWithoutADisplay)
{
    const ProgramRun help = run_program("env", "--help");
    EXPECT_EQ(help.exit_code, 0) << help.output;
    for (const char* expected : {"-h, --help",
                                 "--attendance-worker",
                                 "--qr-kiosk-worker",
                                 "--health-check",
                                 "--provision-central-link",
                                 "ATTENDANCE_HOME",
                                 "ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS"}) {
        EXPECT_NE(help.output.find(expected), std::string::npos) << expected;
    }

    // QT_QPA_PLATFORM is removed as well, because a test machine set to offscreen would otherwise
    // count as having a display.
    const ProgramRun headless = run_program("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "");
    EXPECT_EQ(headless.exit_code, kNoDisplayExitCode) << headless.output;
    // Compares the complete output, so one extra line on either stream fails. Reading the optional
    // directly relies on the "nothing set" case above, where a message is present.
    EXPECT_EQ(headless.output, *missing_display_message([](const char*) { return std::string(); }) + "\n");
}

// Camera capture and image files stay in the module the kiosk loads when it opens a source: linked into the program
// they pulled in some two hundred libraries and most of a second on every start.
TEST(CommandLineHelpTest, TheProgramStartsWithoutTheCaptureLibraries)
{
    // This variable makes the glibc loader write the files it opens to standard error, which
    // run_program merges into the output.
    const ProgramRun help = run_program("env LD_DEBUG=files", "--help");
    ASSERT_EQ(help.exit_code, 0) << help.output;
    // Proves that the trace is there. Without it, the searches below would find no library name
    // and pass for the wrong reason.
    ASSERT_NE(help.output.find("libQt6Core"), std::string::npos) << "the loader's trace is missing";
    for (const char* library : {"libopencv_videoio", "libopencv_imgcodecs", "libavcodec", "libgstreamer"}) {
        EXPECT_EQ(help.output.find(library), std::string::npos) << library;
    }
}

} // namespace
} // namespace velmora::bootstrap
