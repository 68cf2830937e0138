/*
 * Lays out a runnable installation in a folder and finds, inspects or kills the processes started
 * from it. Processes are recognised by the executable their /proc entry links to, not by name, so
 * copies in other folders are left alone. The functions keep no state: each call reads /proc or
 * asks xdotool afresh.
 */
#include "installed_program.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e_harness.h"
#include "process_probe.h"
#include "velmora/domain/signed_document.h"

namespace velmora::e2e {

Installation install_program(const fs::path& dir, const std::string& vendor_public_key_pem)
{
    Installation installation{dir, dir / "velmora"};
    const fs::path keys = dir / "_internal" / "velmora" / "keys";
    fs::create_directories(keys);
    fs::copy_file(VELMORA_INSTALLED_EXECUTABLE, installation.exe, fs::copy_options::overwrite_existing);
    const fs::path applier = dir / "vantorel_updater";
    fs::copy_file(VELMORA_UPDATER_EXECUTABLE, applier, fs::copy_options::overwrite_existing);
    for (const fs::path& program : {installation.exe, applier}) {
        fs::permissions(program,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
    }
    std::ofstream key(keys / "vendor-public.pem", std::ios::binary);
    // With no key given, a fresh pair's public half is written and its private half dropped, so no
    // test can sign for this installation.
    key << (vendor_public_key_pem.empty() ? domain::generate_ed25519_keypair().public_key_pem : vendor_public_key_pem);
    return installation;
}

std::vector<std::string> command_line(std::int64_t pid)
{
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each argument ends in a NUL, so "a\0b\0" gives "a" and "b"; empty arguments are kept.
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
}

std::vector<std::int64_t> processes_running(const fs::path& exe)
{
    std::vector<std::int64_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code ignored;
        // The link fails to read for kernel threads, processes already gone and those of other
        // users; they are skipped. It holds the resolved absolute path, so `exe` must be given in
        // that form to match.
        const fs::path program = fs::read_symlink(entry.path() / "exe", ignored);
        if (!ignored && program == exe && test::process_alive(std::stoll(name))) {
            found.push_back(std::stoll(name));
        }
    }
    return found;
}

void stop_processes_of(const fs::path& exe)
{
    if (exe.empty()) {
        return;
    }
    for (const std::int64_t pid : processes_running(exe)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

std::int64_t window_pid(const std::string& window)
{
    const std::string text = shell("xdotool getwindowpid " + window + " 2>/dev/null");
    // 0 stands for no usable answer; the newline is let through because stoll stops at it.
    return text.empty() || text.find_first_not_of("0123456789\n") != std::string::npos ? 0 : std::stoll(text);
}

} // namespace velmora::e2e
