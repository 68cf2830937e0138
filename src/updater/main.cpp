#include <iostream>
#include <string>
#include <vector>

#include "updater/updater_main.h"

int main(int argc, char** argv)
{
    using namespace velmora;
    // Read before anything runs: the name decides whether this file is a runtime copy to remove at the end.
    const std::filesystem::path executable = updater::running_executable();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const support::SystemClock clock;
    const updater::MainOutcome outcome = updater::updater_main(arguments, clock, {}, std::cout, std::cerr);
    std::cout.flush();
    if (outcome.remove_runtime_copy) {
        // Linux lets a running program's file be unlinked; the process keeps its image until it exits.
        updater::remove_runtime_copy(executable);
    }
    return outcome.exit_code;
}
