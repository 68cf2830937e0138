#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "updater/updater.h"
#include "velmora/support/clock.h"

namespace velmora::updater {

struct MainOutcome
{
    /// 0 installed, 2 restored or command line refused, 3 any other failure.
    int exit_code = 3;
    /// Whether the runtime copy should go once the process ends: after every run, not after help or a refusal.
    bool remove_runtime_copy = false;
};

/// The whole program short of its own removal: reads the command line (help on `out`, usage and refusals on
/// `err`), runs the update and turns any failure that escapes into exit code 3 with its message on `err`.
MainOutcome updater_main(const std::vector<std::string>& arguments,
                         const support::Clock& clock,
                         const UpdaterLimits& limits,
                         std::ostream& out,
                         std::ostream& err);

/// The file of the running program.
std::filesystem::path running_executable();

/// Deletes `executable` when its name marks it as a runtime copy ("vantorel_updater-runtime-*"); the installed
/// program or any other file is kept. Returns whether it was deleted. Never throws.
bool remove_runtime_copy(const std::filesystem::path& executable);

} // namespace velmora::updater
