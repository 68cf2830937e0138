#include "xlsx_reader.h"

#include <array>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

namespace {

const char* kUnzipPaths[] = {"/usr/bin/unzip", "/bin/unzip", "/usr/local/bin/unzip"};

std::optional<std::string> unzip_tool()
{
    for (const char* path : kUnzipPaths) {
        if (::access(path, X_OK) == 0) {
            return std::string(path);
        }
    }
    return std::nullopt;
}

} // namespace

bool unzip_available()
{
    return unzip_tool().has_value();
}

std::optional<std::string> read_zip_member(const std::filesystem::path& archive, const std::string& member)
{
    auto tool = unzip_tool();
    if (!tool) {
        return std::nullopt;
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    std::string archive_text = archive.string();
    std::string member_text = member;
    std::string flag = "-p";
    std::vector<char*> argv = {tool->data(), flag.data(), archive_text.data(), member_text.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, tool->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string output;
    if (spawned == 0) {
        std::array<char, 8192> buffer{};
        ssize_t n = 0;
        while ((n = ::read(pipe_fds[0], buffer.data(), buffer.size())) > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    ::close(pipe_fds[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

} // namespace velmora::test
