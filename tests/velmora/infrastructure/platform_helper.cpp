// Small program the platform tests start as a separate process: it holds locks, builds process trees and reports
// what it saw through files written whole (temporary name, then rename), so a test never reads half a report.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

#include "velmora/infrastructure/cross_process_lock.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/infrastructure/single_instance_guard.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora::infrastructure;

std::string self_path()
{
    return fs::read_symlink("/proc/self/exe").string();
}

void report(const fs::path& file, const std::string& text)
{
    const fs::path temporary = file.string() + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << text;
    }
    fs::rename(temporary, file);
}

void report_pid(const fs::path& folder, const std::string& name)
{
    report(folder / (name + ".pid"), std::to_string(::getpid()));
}

[[noreturn]] void wait_forever()
{
    for (;;) {
        ::pause();
    }
}

int run(const std::vector<std::string>& args)
{
    const std::string& mode = args.at(1);
    if (mode == "exit") {
        return std::stoi(args.at(2));
    }
    if (mode == "raise") {
        ::raise(std::stoi(args.at(2)));
        return 0;
    }
    if (mode == "sleeper") {
        report_pid(args.at(2), args.at(3));
        wait_forever();
    }
    if (mode == "describe") {
        // describe <file> <environment variable> <arguments...>
        const char* value = std::getenv(args.at(3).c_str());
        std::string text = fs::current_path().string() + "\n" + (value != nullptr ? value : "<unset>") + "\n";
        for (std::size_t i = 4; i < args.size(); ++i) {
            text += "[" + args[i] + "]\n";
        }
        report(args.at(2), text);
        return 0;
    }
    if (mode == "guard-hold") {
        // guard-hold <name> <lock folder> <report folder>: takes the guard, starts a child that outlives us.
        const fs::path folder = args.at(4);
        SingleInstanceGuard guard(args.at(2), args.at(3));
        if (!guard.acquire()) {
            report(folder / "guard.result", "refused");
            return 3;
        }
        make_process_launcher()->start_breakaway({{self_path(), "sleeper", folder.string(), "guard-child"}, {}, {}});
        report(folder / "guard.result", "held");
        wait_forever();
    }
    if (mode == "identity-hold") {
        // identity-hold <identity file> <report folder>: holds the identity lock until killed.
        auto lock = make_identity_process_lock(args.at(2), "identity-hold");
        report(fs::path(args.at(3)) / "identity.result", lock->try_lock() ? "held" : "refused");
        wait_forever();
    }
    if (mode == "job-root") {
        const fs::path folder = args.at(2);
        auto job = make_process_job(true);
        job->assign_current_process();
        job->detach_until_process_exit();
        auto launcher = make_process_launcher();
        auto child = launcher->start_in_job({{self_path(), "job-child", folder.string()}, {}, {}});
        launcher->start_breakaway({{self_path(), "sleeper", folder.string(), "breakaway"}, {}, {}});
        report_pid(folder, "root");
        child->wait();
        wait_forever();
    }
    if (mode == "job-assign") {
        // job-assign <report folder>: assigns a child it did not start in a job (a plain spawn: no death signal
        // ties it to this process) to a job, then waits to be killed.
        const fs::path folder = args.at(2);
        const std::string program = self_path();
        const std::string folder_text = folder.string();
        char* const spawn_argv[] = {const_cast<char*>(program.c_str()),
                                    const_cast<char*>("sleeper"),
                                    const_cast<char*>(folder_text.c_str()),
                                    const_cast<char*>("assigned"),
                                    nullptr};
        pid_t started = -1;
        if (::posix_spawn(&started, program.c_str(), nullptr, nullptr, spawn_argv, environ) != 0) {
            return 3;
        }
        auto job = make_process_job(false);
        job->assign_process(started);
        report(folder / "assign.result", "assigned");
        wait_forever();
    }
    if (mode == "spawn-after") {
        // spawn-after <report folder>: once the file "go" appears there, starts a process outside its own group.
        const fs::path folder = args.at(2);
        report_pid(folder, "spawner");
        while (!fs::exists(folder / "go")) {
            ::usleep(20000);
        }
        make_process_launcher()->start_breakaway({{self_path(), "sleeper", folder.string(), "late"}, {}, {}});
        wait_forever();
    }
    if (mode == "job-child") {
        const fs::path folder = args.at(2);
        auto grandchild =
            make_process_launcher()->start_in_job({{self_path(), "sleeper", folder.string(), "grandchild"}, {}, {}});
        report_pid(folder, "child");
        grandchild->wait();
        wait_forever();
    }
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "platform helper: " << error.what() << "\n";
        return 2;
    }
}
