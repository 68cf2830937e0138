#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "temp_dir.h"
#include "updater/updater.h"
#include "updater/updater_main.h"

namespace velmora::test {

struct ProgramResult
{
    int exit_code = -1;
    std::string out;
    std::string err;
};

/// Runs a program (never through a shell), waits for it and returns its exit code and output.
ProgramResult run_program(const std::vector<std::string>& argv);

/// The id of a process that has already ended and been reaped.
std::int64_t ended_process_id();

/// What a restore must bring back exactly: kind, bytes (or link text), modification time and mode. Folders only
/// count by their presence, since restoring their content moves their times.
struct EntryState
{
    std::string kind;
    std::string content;
    std::int64_t mtime_ns = 0;
    unsigned mode = 0;

    bool operator==(const EntryState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const EntryState& state);

using TreeState = std::map<std::string, EntryState>;
/// Every entry below `root`, links not followed.
TreeState capture_tree(const std::filesystem::path& root);

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text, unsigned mode = 0644);

/// A client installation, its data folder with a database, a downloads folder and fake programs, all in a fresh
/// temporary folder. The fake client's health check and restarts, and the fake installers' arguments, own path
/// and environment, are recorded in the trace folder.
class UpdateScenario
{
public:
    UpdateScenario();

    const std::filesystem::path& root() const
    {
        return m_temp.path();
    }
    std::filesystem::path install_dir() const;
    std::filesystem::path client_exe() const;
    std::filesystem::path database() const;
    std::filesystem::path updates_dir() const;
    std::filesystem::path rollback_root() const;
    std::filesystem::path log_path() const;
    std::filesystem::path trace_dir() const;
    std::filesystem::path outside_dir() const;

    /// A setup program in the downloads folder that records what it got, runs `body` and exits with `exit_code`.
    std::filesystem::path write_installer(const std::string& name, const std::string& body, int exit_code = 0) const;
    /// A fake "msiexec" in its own folder (put it on PATH) that records its arguments and exits with `exit_code`.
    std::filesystem::path write_msiexec(int exit_code) const;
    /// What the new version's installer does: changes a file, deletes one, adds a file and a nested folder.
    std::string new_version_body() const;
    /// Shell lines that change the database and its journals, as a migration of the new version would.
    std::string database_change_body() const;
    /// The fake client's next health checks run `body` and exit with `exit_code`.
    void set_health_check(int exit_code, const std::string& body = {}) const;

    /// A full command line for `package` with its true digest and a parent that has already ended.
    std::vector<std::string> arguments(const std::filesystem::path& package, bool restart = false) const;

    /// Runs the applier in this process with short limits; out() and err() keep what it printed.
    updater::MainOutcome run(const std::vector<std::string>& arguments,
                             const updater::UpdaterLimits& limits = short_limits());
    static updater::UpdaterLimits short_limits();

    const std::string& out() const
    {
        return m_out;
    }
    const std::string& err() const
    {
        return m_err;
    }
    ManualClock& clock()
    {
        return m_clock;
    }

    std::vector<std::string> log_lines() const;
    std::vector<std::string> events() const;
    std::vector<std::filesystem::path> snapshot_folders() const;
    /// A trace file's content, empty when the fake never wrote it.
    std::string trace(const std::string& name) const;

private:
    TempDir m_temp;
    ManualClock m_clock;
    std::string m_out;
    std::string m_err;
};

std::string sha256_of(const std::filesystem::path& file);

} // namespace velmora::test
