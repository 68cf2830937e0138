#pragma once

// The program as an installation holds it: the installed build (the settings compiled as a packaged run, so a start
// without arguments is the supervisor) copied into a folder with the vendor key it ships with.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::e2e {

struct Installation
{
    std::filesystem::path dir;
    /// "velmora" inside `dir`.
    std::filesystem::path exe;
};

/// Copies the installed build into `dir` with the vendor public key it trusts under "_internal" (a fresh one when
/// empty) and the update applier beside it.
Installation install_program(const std::filesystem::path& dir, const std::string& vendor_public_key_pem = {});

/// The process's command line from /proc, empty when it is gone.
std::vector<std::string> command_line(std::int64_t pid);

/// The running (not ended) processes whose program file is `exe`.
std::vector<std::int64_t> processes_running(const std::filesystem::path& exe);

/// Kills what still runs of `exe` (a test that fails part way leaves no client behind).
void stop_processes_of(const std::filesystem::path& exe);

/// The process that owns a window, 0 when it cannot be told.
std::int64_t window_pid(const std::string& window);

} // namespace velmora::e2e
