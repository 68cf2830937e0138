/*
 * Turns a command line into one updater run and an exit code. Help and refused arguments return
 * before an Updater is built, while an exception from its constructor or its run becomes code 3.
 * Two helpers find the running program and delete it if it is a runtime copy.
 */
#include "updater/updater_main.h"

#include <system_error>

#include <unistd.h>

#include "updater/update_failure.h"

namespace velmora::updater {

namespace {

constexpr std::string_view kRuntimeCopyPrefix = "vantorel_updater-runtime-";

} // namespace

MainOutcome updater_main(const std::vector<std::string>& arguments,
                         const support::Clock& clock,
                         const UpdaterLimits& limits,
                         std::ostream& out,
                         std::ostream& err)
{
    const ParsedCommandLine parsed = parse_command_line(arguments);
    if (parsed.status == ParseStatus::HELP) {
        out << help_text();
        return {0, false};
    }
    if (parsed.status == ParseStatus::REFUSED) {
        err << usage_text() << kProgramName << ": error: " << parsed.error << "\n";
        return {2, false};
    }
    // The removal flag is set up front, so it also holds when the constructor throws.
    MainOutcome outcome{3, true};
    try {
        Updater updater(parsed.arguments, clock, limits);
        outcome.exit_code = updater.run();
    } catch (const std::exception& error) {
        // Nothing else reports this failure: most of them leave no entry in the log.
        err << error.what() << "\n";
        outcome.exit_code = 3;
    }
    return outcome;
}

std::filesystem::path running_executable()
{
    std::error_code error;
    // On failure this gives an empty path, which remove_runtime_copy() then declines because its
    // file name lacks the prefix.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

bool remove_runtime_copy(const std::filesystem::path& executable)
{
    if (!executable.filename().string().starts_with(kRuntimeCopyPrefix)) {
        return false;
    }
    return ::unlink(executable.c_str()) == 0;
}

} // namespace velmora::updater
