/*
 * Reads and writes whole files through POSIX descriptors. A write goes to a temporary file in the
 * target's folder, is synced, and takes the target's name by rename, so readers see either the old
 * content or the new.
 */
#include "velmora/config/atomic_write.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::config {

namespace {

// Takes errno as it is now, so nothing that may change it can run between the failed call and this
// one.
[[noreturn]] void throw_errno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// write may accept fewer bytes than asked: after 4096 of 10000, the view shrinks to the remaining
// 5904 and the loop goes on. An interrupted call is simply repeated.
void write_all(int fd, std::string_view data, const std::string& what)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(what);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the rename itself durable where it can. Failures are ignored because the new file is
// already in place.
void sync_folder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view data, unsigned mode)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkostemp overwrites the XXXXXX in place, so pattern afterwards holds the real name.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        throw_errno("mkostemp " + pattern);
    }
    try {
        ::fchmod(fd, static_cast<mode_t>(mode));
        write_all(fd, data, "write " + pattern);
        // Must come before the rename; otherwise a power loss could leave the new name on
        // incomplete data.
        if (::fsync(fd) != 0) {
            throw_errno("fsync " + pattern);
        }
        if (::close(fd) != 0) {
            ::unlink(pattern.c_str());
            throw_errno("close " + pattern);
        }
    } catch (...) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw;
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        // unlink may overwrite errno, so the rename's error is kept for the exception.
        const int saved = errno;
        ::unlink(pattern.c_str());
        errno = saved;
        throw_errno("rename " + target.string());
    }
    sync_folder(folder);
}

std::string read_file_bytes(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw_errno("open " + path.string());
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int saved = errno;
            ::close(fd);
            errno = saved;
            throw_errno("read " + path.string());
        }
        if (got == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

} // namespace velmora::config
