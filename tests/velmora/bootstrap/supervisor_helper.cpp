// Two roles for the supervisor tests:
//   supervise DIR DELAY_MS CODE...  runs the real supervisor over "worker DIR CODE..." with a short restart delay
//   worker DIR CODE...              the n-th start exits with the n-th code; "hang" waits until killed
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "velmora/bootstrap/supervisor.h"

namespace {

// Returns how many workers started before this one and stores the next number. With no file yet,
// the read leaves count at 0. Nothing is locked, so the numbering relies on one worker running at
// a time.
int next_start(const std::filesystem::path& dir)
{
    int count = 0;
    std::ifstream(dir / "starts") >> count;
    std::ofstream(dir / "starts", std::ios::trunc) << count + 1;
    return count;
}

// The rename puts the finished file in place in one step, so a test waiting for this name cannot
// read an empty or half-written number.
void write_pid(const std::filesystem::path& file)
{
    const auto temporary = file.string() + ".part";
    std::ofstream(temporary) << ::getpid();
    std::filesystem::rename(temporary, file);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "supervise") {
        const std::filesystem::path dir = args[1];
        velmora::bootstrap::RestartPolicy policy;
        policy.restart_delay = std::chrono::milliseconds(std::stoi(args[2]));
        // The worker is this same program under its resolved path, and the exit codes are passed
        // along unchanged.
        std::vector<std::string> worker = {std::filesystem::read_symlink("/proc/self/exe").string(), "worker", args[1]};
        worker.insert(worker.end(), args.begin() + 3, args.end());
        write_pid(dir / "supervisor.pid");
        try {
            return velmora::bootstrap::run_supervisor(worker, dir / "logs", policy);
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            return 1;
        }
    }
    if (args.size() >= 2 && args[0] == "worker") {
        const std::filesystem::path dir = args[1];
        const int start = next_start(dir);
        write_pid(dir / ("worker-" + std::to_string(start) + ".pid"));
        // Codes begin at args[2], after the role and the folder. In "worker DIR 3 0", start 1
        // gives index 3 and exits with 0. A start past the last code also exits with 0, which ends
        // the supervisor.
        const std::size_t index = static_cast<std::size_t>(start) + 2;
        if (index >= args.size()) {
            return 0;
        }
        if (args[index] == "hang") {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        }
        return std::stoi(args[index]);
    }
    std::cerr << "usage: supervise DIR DELAY_MS CODE... | worker DIR CODE...\n";
    return 64;
}
