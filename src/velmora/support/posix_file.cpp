/*
 * Wraps POSIX descriptors and blocking file calls so that failures surface as exceptions carrying
 * the path. The descriptor class passes ownership by setting the giver to -1, and the free
 * functions work on a raw descriptor that the caller keeps open. Interrupted reads and writes are
 * resumed, and errno is read before another call can replace it.
 */
#include "velmora/support/posix_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "velmora/domain/errors.h"

namespace velmora::support {

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // On self-assignment close() would shut the very descriptor that is to be kept.
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

int FileDescriptor::close()
{
    if (m_fd < 0) {
        return 0;
    }
    // Ownership is dropped before the system call, so a later close() or the destructor finds -1
    // and does nothing, even after a failure.
    const int fd = release();
    // Linux frees the descriptor even when close reports an error, so it is never retried.
    return ::close(fd) == 0 ? 0 : errno;
}

void throw_os_error(const std::string& what, const std::filesystem::path& path, int error)
{
    throw domain::OsError(what + " " + path.string() + ": " + std::strerror(error));
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_os_error("No se pudo escribir el archivo", path, errno);
        }
        // A short write moves both counters: with 10 bytes left and 4 written, the next call
        // starts 4 bytes on with 6 left.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::string read_all(int fd, const std::filesystem::path& path)
{
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_os_error("No se pudo leer el archivo", path, errno);
        }
        // Zero means end of file, whereas a short positive read just goes round again.
        if (got == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

void sync_folder(const std::filesystem::path& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        throw_os_error("No se pudo abrir la carpeta", folder, errno);
    }
    // Some file systems cannot sync a folder; the rename itself is still atomic there.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        throw_os_error("No se pudo asegurar en disco la carpeta", folder, errno);
    }
}

} // namespace velmora::support
