/*
 * Builds a small installation, database and download folder under a temporary root and runs the
 * updater on them. The client and the installer are shell scripts that record their calls in a
 * trace folder, which tests read back afterwards. Tests first shape the scripts with
 * write_installer and set_health_check, then build the arguments, then call run, which keeps the
 * output of the latest run. The order matters because arguments() hashes the package as it is at
 * that moment. Captures of the folder tree let a test compare the state before and after a run.
 */
#include "update_scenario.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"

namespace velmora::test {

namespace {

namespace fs = std::filesystem;

// A fixed past time with nanoseconds, so a restore that loses any part of it shows.
constexpr struct timespec kOriginalTime = {1'614'834'367, 123'456'789};

// AT_SYMLINK_NOFOLLOW sets the time of a link itself; without it the link's target would be
// changed and the link would keep its creation time.
void set_times(const fs::path& path)
{
    const struct timespec times[2] = {kOriginalTime, kOriginalTime};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat failed for " + path.string());
    }
}

// The time is set last, because writing the text moves it.
void write_original(const fs::path& file, const std::string& text, unsigned mode = 0644)
{
    write_text(file, text, mode);
    set_times(file);
}

// The target is stored as written, so "app.dat" is resolved from the link's own folder.
void make_link(const std::string& target, const fs::path& link)
{
    fs::create_symlink(target, link);
    set_times(link);
}

// Single quotes keep the shell from expanding anything in the path, but the path must not contain
// a single quote itself.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace

// Forks, points the child's output and error at files, and executes argv[0], which must be a path
// because execv does not search PATH. Files are used instead of pipes so that the parent can
// simply wait: a full pipe that nobody reads would block the child.
ProgramResult run_program(const std::vector<std::string>& argv)
{
    TempDir output;
    const fs::path out_file = output.path() / "out";
    const fs::path err_file = output.path() / "err";
    // execv wants an array of char pointers ending in null. The pointers refer to the strings in
    // argv, which outlive the call, and the array is ready before the fork so the child allocates
    // nothing for it.
    std::vector<char*> pointers;
    for (const auto& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(pointers.front(), pointers.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramResult result;
    // A killed program is reported the way a shell does it, as 128 plus the signal, so SIGKILL (9)
    // gives 137. A program that could not be executed gives 127.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(out_file);
    result.err = read_text(err_file);
    return result;
}

// Yields the id of a process that has already ended, so an updater told to wait for this parent
// finds it gone. Waiting for the child matters: as a zombie it would still hold its id.
std::int64_t ended_process_id()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Lets GoogleTest print a readable difference. The mode is shown in octal, for example 640, and
// the stream is set back to decimal so that later numbers are not affected.
std::ostream& operator<<(std::ostream& out, const EntryState& state)
{
    return out << state.kind << " \"" << state.content << "\" mtime=" << state.mtime_ns << " mode=" << std::oct
               << state.mode << std::dec;
}

// Maps each path below the root, relative to it, to its kind, content, time and mode. The iterator
// does not enter linked folders, so "shared" is recorded as one link and nothing behind it.
TreeState capture_tree(const fs::path& root)
{
    TreeState tree;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        struct stat info
        {
        };
        ::lstat(it->path().c_str(), &info);
        EntryState state;
        // Folders keep time and mode at zero, because a folder's time moves whenever an entry is
        // added or removed, even if the restore brings the same entries back.
        if (S_ISDIR(info.st_mode)) {
            state.kind = "folder";
        } else {
            state.kind = S_ISLNK(info.st_mode) ? "link" : "file";
            // For a link the content is its target path; read_text would follow the link and give
            // the target's content instead.
            state.content = S_ISLNK(info.st_mode) ? fs::read_symlink(it->path()).string() : read_text(it->path());
            // Seconds and nanoseconds become one number, so the fixed time gives
            // 1614834367123456789, which fits a signed 64-bit integer. The cast comes first so the
            // multiplication is done in 64 bits.
            state.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
            state.mode = info.st_mode & 07777;
        }
        tree[relative] = state;
    }
    return tree;
}

// A missing file gives an empty string and no error. trace and log_lines rely on this, so a test
// that must tell missing from empty has to ask fs::exists.
std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text(const fs::path& file, const std::string& text, unsigned mode)
{
    fs::create_directories(file.parent_path());
    {
        // The inner block closes the stream before the mode is set and before a caller sets the
        // time, since a late flush would move the time again.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::permissions(file, static_cast<fs::perms>(mode));
}

std::string sha256_of(const fs::path& file)
{
    return domain::sha256_hex(read_text(file));
}

UpdateScenario::UpdateScenario()
{
    // The scripts write here by shell redirection, which does not create folders, so the folder
    // must exist before the first run.
    fs::create_directories(trace_dir());
    fs::create_directories(root() / "downloads");
    write_original(outside_dir() / "keep.txt", "outside the installation");

    // With --health-check the client records the number of its arguments, runs health.sh if there
    // is one, and exits with the number in health.code, or 0 when that file is missing. Started in
    // another way, it adds a line to client.starts.
    const std::string client = "#!/bin/sh\n"
                               "trace=" +
                               quoted(trace_dir()) +
                               "\n"
                               "if [ \"$1\" = \"--health-check\" ]; then\n"
                               "    echo \"$#\" >> \"$trace/health.runs\"\n"
                               "    if [ -f \"$trace/health.sh\" ]; then . \"$trace/health.sh\"; fi\n"
                               "    exit \"$(cat \"$trace/health.code\" 2>/dev/null || echo 0)\"\n"
                               "fi\n"
                               // Renamed into place, so a waiting test never reads the file half written.
                               "{ cat \"$trace/client.starts\" 2>/dev/null; echo \"started with $# arguments\"; }"
                               " > \"$trace/.client.starts.$$\"\n"
                               "mv -f \"$trace/.client.starts.$$\" \"$trace/client.starts\"\n";
    write_original(client_exe(), client, 0755);
    write_original(install_dir() / "app.dat", "version 1");
    // Mode 0640 differs from the 0644 of its neighbours, so a restore that gives files a default
    // mode shows.
    write_original(install_dir() / "lib" / "core.so", "core v1", 0640);
    write_original(install_dir() / "lib" / "old.so", "old plugin");
    write_original(install_dir() / "docs" / "léame.txt", "instrucciones");
    // One link is relative and stays inside the installation, the other is absolute and leads out
    // of it, so a snapshot has to keep both as links.
    make_link("app.dat", install_dir() / "current");
    make_link(outside_dir().string(), install_dir() / "shared");

    write_original(database(), "db v1", 0600);
    write_original(fs::path(database().string() + "-wal"), "wal v1", 0600);
    write_original(fs::path(database().string() + "-shm"), "shm v1", 0600);
}

fs::path UpdateScenario::install_dir() const
{
    return root() / "install";
}

fs::path UpdateScenario::client_exe() const
{
    return install_dir() / "velmora";
}

fs::path UpdateScenario::database() const
{
    return root() / "data" / "attendance.db";
}

fs::path UpdateScenario::updates_dir() const
{
    return root() / "data" / "updates";
}

// The constructor does not create this folder. It lies beside the database and outside the
// installation, since the updater refuses a rollback root inside it.
fs::path UpdateScenario::rollback_root() const
{
    return updates_dir() / "rollbacks";
}

fs::path UpdateScenario::log_path() const
{
    return updates_dir() / "updater.log";
}

// Kept out of the installation so that the scripts' records do not appear in a captured tree.
fs::path UpdateScenario::trace_dir() const
{
    return root() / "trace";
}

fs::path UpdateScenario::outside_dir() const
{
    return root() / "outside";
}

// The script records its arguments, its own path, its environment and the run itself before the
// body starts, so a body that fails or is killed still leaves a trace. The exit code applies
// unless the body exits by itself.
fs::path UpdateScenario::write_installer(const std::string& name, const std::string& body, int exit_code) const
{
    const fs::path package = root() / "downloads" / name;
    const std::string script = "#!/bin/sh\n"
                               "trace=" +
                               quoted(trace_dir()) +
                               "\n"
                               "printf '%s\\n' \"$@\" > \"$trace/installer.args\"\n"
                               "printf '%s' \"$0\" > \"$trace/installer.self\"\n"
                               "env > \"$trace/installer.env\"\n"
                               "echo run >> \"$trace/installer.runs\"\n" +
                               body + "\nexit " + std::to_string(exit_code) + "\n";
    // Downloads are not executable; the applier's private copy must be.
    write_text(package, script, 0600);
    return package;
}

// Writes its arguments one per line, so that arguments with spaces can be told apart. It returns
// the folder and not the script.
fs::path UpdateScenario::write_msiexec(int exit_code) const
{
    const fs::path folder = root() / "bin";
    write_text(folder / "msiexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quoted(trace_dir() / "msiexec.args") + "\nexit " +
                   std::to_string(exit_code) + "\n",
               0755);
    return folder;
}

// Makes one change of each sort: a file rewritten, one deleted, one added, new nested folders, and
// core.so taken from 0640 to 0600 with its content untouched.
std::string UpdateScenario::new_version_body() const
{
    const std::string install = quoted(install_dir());
    return "printf 'version 2' > " + install + "/app.dat\n" + "rm -f " + install + "/lib/old.so\n" + "printf 'new' > " +
           install + "/new.dat\n" + "mkdir -p " + install + "/plugins/extra\n" + "printf 'x' > " + install +
           "/plugins/extra/x.so\n" + "chmod 0600 " + install + "/lib/core.so\n";
}

// Rewrites the database and its -wal file and deletes the -shm file, so a restore has to overwrite
// two files and recreate the third.
std::string UpdateScenario::database_change_body() const
{
    const std::string db = database().string();
    return "printf 'db v2 migrated' > '" + db + "'\n" + "printf 'wal v2' > '" + db + "-wal'\n" + "rm -f '" + db +
           "-shm'\n";
}

// Both files are replaced on each call, so calling it with an empty body also removes the effect
// of an earlier one.
void UpdateScenario::set_health_check(int exit_code, const std::string& body) const
{
    write_text(trace_dir() / "health.code", std::to_string(exit_code));
    write_text(trace_dir() / "health.sh", body);
}

// Gives seven name and value pairs in a fixed order, which callers depend on when they step by two
// or change index 3, the digest. --restart has no value and therefore comes last. If the package
// is rewritten later, its digest here is out of date.
std::vector<std::string> UpdateScenario::arguments(const fs::path& package, bool restart) const
{
    std::vector<std::string> arguments = {"--package",
                                          package.string(),
                                          "--sha256",
                                          sha256_of(package),
                                          "--parent-pid",
                                          std::to_string(ended_process_id()),
                                          "--install-dir",
                                          install_dir().string(),
                                          "--client-exe",
                                          client_exe().string(),
                                          "--rollback-root",
                                          rollback_root().string(),
                                          "--target-version",
                                          " 2.0.0 "};
    if (restart) {
        arguments.emplace_back("--restart");
    }
    return arguments;
}

// Runs the updater inside the test's process, with the same clock for all runs of a scenario. out
// and err hold the latest run only.
updater::MainOutcome UpdateScenario::run(const std::vector<std::string>& arguments,
                                         const updater::UpdaterLimits& limits)
{
    std::ostringstream out;
    std::ostringstream err;
    const updater::MainOutcome outcome = updater::updater_main(arguments, m_clock, limits, out, err);
    m_out = out.str();
    m_err = err.str();
    return outcome;
}

// Short limits keep a test of a hanging step to a second or two. The limits not named here keep
// their defaults.
updater::UpdaterLimits UpdateScenario::short_limits()
{
    updater::UpdaterLimits limits;
    limits.parent_wait = std::chrono::seconds(1);
    limits.installer = std::chrono::seconds(2);
    limits.health_check = std::chrono::seconds(2);
    return limits;
}

// Without a log file the list is empty.
std::vector<std::string> UpdateScenario::log_lines() const
{
    std::vector<std::string> lines;
    std::istringstream in(read_text(log_path()));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> UpdateScenario::events() const
{
    std::vector<std::string> events;
    for (const auto& line : log_lines()) {
        events.push_back(domain::parse_json(line).at("event").get<std::string>());
    }
    return events;
}

std::vector<fs::path> UpdateScenario::snapshot_folders() const
{
    std::vector<fs::path> folders;
    // The folder appears only once the updater needs it, and directory_iterator would throw on a
    // missing one.
    if (!fs::exists(rollback_root())) {
        return folders;
    }
    for (const auto& entry : fs::directory_iterator(rollback_root())) {
        if (entry.path().filename().string().starts_with("rollback-")) {
            folders.push_back(entry.path());
        }
    }
    // Directory order is unspecified, so sorting gives tests a stable order to index into.
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::string UpdateScenario::trace(const std::string& name) const
{
    return read_text(trace_dir() / name);
}

} // namespace velmora::test
