/*
 * Checks how the updater answers its command line: help, options it cannot parse, targets it must
 * not touch, and a digest written loosely. Some tests start the built program through run_program
 * to see its exit code and output streams; others call it in the test's own process through the
 * scenario, which also exposes the outcome's fields. Exit code 2 goes with a usage text, 3 with a
 * single message about a bad target. The refusal tests also look for side effects, namely a log
 * file, an installer run, a snapshot folder or a changed installation.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update_scenario.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// The macro has to be defined by the build and hold the path of the updater binary, since execv
// runs this path as it stands.
const std::string kProgram = VANTOREL_UPDATER_PROGRAM;

TEST(UpdaterCommandLineTest, HelpDescribesTheProgramAndExitsZero)
{
    const ProgramResult result = run_program({kProgram, "--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("Aplicador externo de actualizaciones Vantorel"), std::string::npos);
    EXPECT_NE(result.out.find("--rollback-root"), std::string::npos);
    EXPECT_NE(result.out.find("--database DATABASE"), std::string::npos);
}

// One scenario serves all cases, because none of them may leave anything behind: a log or an
// installer run caused by one case would also fail the ones after it.
TEST(UpdaterCommandLineTest, RefusedCommandLineShowsUsageAndLogsNothing)
{
    UpdateScenario scenario;
    const fs::path package = scenario.write_installer("setup.exe", "");
    const std::vector<std::string> full = scenario.arguments(package);
    // Walks the list in steps of two, which works because arguments() without restart gives only
    // name and value pairs. Dropping --package turns 14 entries into 12. With --restart in the
    // list the count would be odd and full[i + 1] would run past the end.
    auto without = [&](const std::string& name) {
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < full.size(); i += 2) {
            if (full[i] != name) {
                arguments.push_back(full[i]);
                arguments.push_back(full[i + 1]);
            }
        }
        return arguments;
    };
    // Compares even positions only, so a value that happens to equal an option name is left alone.
    auto replaced = [&](const std::string& name, const std::string& value) {
        std::vector<std::string> arguments = full;
        for (std::size_t i = 0; i < arguments.size(); i += 2) {
            if (arguments[i] == name) {
                arguments[i + 1] = value;
            }
        }
        return arguments;
    };
    auto with_extra = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = full;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* reason;
    };
    // Each reason is the option at fault, which the error text must name. The second
    // --target-version comes last in its list, so nothing follows it that could be taken as its
    // value.
    const Case cases[] = {
        {"missing package", without("--package"), "--package"},
        {"missing rollback root", without("--rollback-root"), "--rollback-root"},
        {"unknown argument", with_extra({"--silent"}), "--silent"},
        {"parent pid not a number", replaced("--parent-pid", "x"), "--parent-pid"},
        {"option without its value", with_extra({"--target-version"}), "--target-version"},
        {"flag with a value", with_extra({"--restart=yes"}), "--restart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = run_program(argv);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("uso: vantorel_updater"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(scenario.log_path()));
        // The trace reads as empty when the installer never wrote it, because read_text gives an
        // empty string for a missing file.
        EXPECT_EQ(scenario.trace("installer.runs"), "");
    }
}

// Runs in process, so the outcome's remove_runtime_copy can be read next to the exit code. These
// command lines parse well; it is the values that are refused.
TEST(UpdaterCommandLineTest, InvalidTargetsEndWithExitThreeBeforeAnythingIsLogged)
{
    UpdateScenario scenario;
    const fs::path package = scenario.write_installer("setup.exe", scenario.new_version_body());
    // The wrong kind of package gets a correct digest in its case, so the refusal can only come
    // from the kind.
    const fs::path text_package = scenario.write_installer("setup.txt", "");
    const fs::path inner_package = scenario.install_dir() / "setup.exe";
    write_text(inner_package, "#!/bin/sh\n");
    // The link lies outside the installation and its path does not start with the installation's,
    // so the folder it leads into shows only once the link is resolved.
    const fs::path link_into_install = scenario.root() / "link-to-install";
    fs::create_directory_symlink(scenario.install_dir(), link_into_install);
    // Taken after the inner package is planted, so that file belongs to the expected state.
    const TreeState before = capture_tree(scenario.install_dir());

    // Takes several changes at once because some cases need two options to move together, such as
    // a package and its digest. Every call starts from a fresh argument list, so cases do not
    // affect each other.
    auto replaced = [&](std::vector<std::pair<std::string, std::string>> changes) {
        std::vector<std::string> arguments = scenario.arguments(package);
        for (const auto& [name, value] : changes) {
            for (std::size_t i = 0; i < arguments.size(); i += 2) {
                if (arguments[i] == name) {
                    arguments[i + 1] = value;
                }
            }
        }
        return arguments;
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each case breaks one thing and keeps the rest valid. A SHA-256 has 64 hexadecimal digits, so
    // substr(1) leaves 63, and putting "g" in front brings the length back to 64 with one bad
    // digit. For the system root the client moves to /bin/sh, so that it still lies inside the
    // folder given.
    const Case cases[] = {
        {"missing package",
         replaced({{"--package", (scenario.root() / "none.exe").string()}}),
         "El paquete de actualización no es válido"},
        {"package of another kind",
         replaced({{"--package", text_package.string()}, {"--sha256", sha256_of(text_package)}}),
         "El paquete de actualización no es válido"},
        {"digest of 63 digits",
         replaced({{"--sha256", sha256_of(package).substr(1)}}),
         "El SHA-256 esperado no es válido"},
        {"digest with a non-hexadecimal digit",
         replaced({{"--sha256", "g" + sha256_of(package).substr(1)}}),
         "El SHA-256 esperado no es válido"},
        {"client outside the installation",
         replaced({{"--client-exe", (scenario.root() / "velmora").string()}}),
         "El directorio de instalación no es válido"},
        {"installation folder missing",
         replaced({{"--install-dir", (scenario.root() / "absent").string()}}),
         "El directorio de instalación no es válido"},
        {"root of the system",
         replaced({{"--install-dir", "/"}, {"--client-exe", "/bin/sh"}}),
         "No se permite actualizar una raíz del sistema"},
        {"package inside the installation",
         replaced({{"--package", inner_package.string()}, {"--sha256", sha256_of(inner_package)}}),
         "El paquete de actualización no puede estar dentro del directorio de instalación"},
        {"rollback root inside the installation",
         replaced({{"--rollback-root", (scenario.install_dir() / "rollbacks").string()}}),
         "La carpeta de restauración no puede estar dentro del directorio de instalación"},
        {"rollback root reached through a link into the installation",
         replaced({{"--rollback-root", (link_into_install / "rollbacks").string()}}),
         "La carpeta de restauración no puede estar dentro del directorio de instalación"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const updater::MainOutcome outcome = scenario.run(c.arguments);
        EXPECT_EQ(outcome.exit_code, 3);
        // A refused target still counts as a run, so the runtime copy is to be removed, unlike
        // after help or a usage error.
        EXPECT_TRUE(outcome.remove_runtime_copy);
        // The whole error output is compared, so a usage text or a second message would fail the
        // case.
        EXPECT_EQ(scenario.err(), std::string(c.message) + "\n");
        EXPECT_FALSE(fs::exists(scenario.log_path()));
        EXPECT_TRUE(scenario.snapshot_folders().empty());
        EXPECT_EQ(scenario.trace("installer.runs"), "");
    }
    // One comparison after the loop covers all cases, since none may alter the installation.
    EXPECT_EQ(capture_tree(scenario.install_dir()), before);
}

TEST(UpdaterCommandLineTest, DigestIsTrimmedAndLowerCased)
{
    UpdateScenario scenario;
    const fs::path package = scenario.write_installer("setup.exe", "");
    std::vector<std::string> arguments = scenario.arguments(package);
    std::string digest = sha256_of(package);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : digest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Index 3 is the value of --sha256, after --package, its path and --sha256 itself. The test
    // depends on the order in which arguments() builds the list.
    arguments[3] = "  " + digest + " ";

    EXPECT_EQ(scenario.run(arguments).exit_code, 0) << scenario.err();
}

// The program file removes itself only when it is a runtime copy, and never after help or a refusal.
TEST(UpdaterCommandLineTest, OnlyARuntimeCopyIsRemovedAfterARun)
{
    UpdateScenario scenario;
    const fs::path package = scenario.write_installer("setup.exe", "");
    // One digit short, the digest ends the run with exit code 3 before any installer starts, which
    // is the quickest way to get past parsing.
    std::vector<std::string> refused_run = scenario.arguments(package);
    refused_run[3] = refused_run[3].substr(1);
    struct Case
    {
        const char* name;
        const char* file_name;
        std::vector<std::string> arguments;
        int exit_code;
        bool removed;
    };
    // The first three cases share a file name and differ in arguments, while the first, fourth and
    // fifth share arguments and differ in name. Together they show that removal needs both the
    // runtime name and a real run.
    const Case cases[] = {
        {"runtime copy after a run", "vantorel_updater-runtime-4242-0123abcd.exe", refused_run, 3, true},
        {"runtime copy after help", "vantorel_updater-runtime-4242-0123abcd.exe", {"--help"}, 0, false},
        {"runtime copy after a refusal", "vantorel_updater-runtime-4242-0123abcd.exe", {"--bogus"}, 2, false},
        {"installed program after a run", "vantorel_updater.exe", refused_run, 3, false},
        {"another name after a run", "updater-copy", refused_run, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy = scenario.root() / "copies" / c.file_name;
        fs::create_directories(copy.parent_path());
        // Overwriting is needed because the help case leaves its copy in place under the name the
        // next case uses. The copy keeps the program's mode bits, so it can be executed.
        fs::copy_file(kProgram, copy, fs::copy_options::overwrite_existing);
        std::vector<std::string> argv = {copy.string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

        EXPECT_EQ(run_program(argv).exit_code, c.exit_code);
        // run_program has already waited for the process, so the copy must be gone by the time the
        // program ends.
        EXPECT_EQ(fs::exists(copy), !c.removed);
    }
}

} // namespace
} // namespace velmora::test
