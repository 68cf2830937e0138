#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/infrastructure/single_instance_guard.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::infrastructure {

bool SingleInstanceGuard::acquire()
{
    if (is_held()) {
        return true;
    }
    support::create_private_directories(m_lock_dir);
    const std::filesystem::path path = lock_file();
    // O_CLOEXEC keeps the lock out of every program this process starts; O_NOFOLLOW keeps the mode change below on
    // our own file.
    support::FileDescriptor fd(
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!fd.valid()) {
        support::throw_os_error("No se pudo abrir el archivo de instancia", path, errno);
    }
    // Owner-only like every file of the data folder, also one an earlier version left readable by everyone.
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) == 0 && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid()) {
        (void)::fchmod(fd.get(), info.st_mode & 0700);
    }
    int locked = -1;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return false;
    }
    try {
        if (::ftruncate(fd.get(), 0) != 0) {
            return false;
        }
        support::write_all(fd.get(), std::to_string(::getpid()), path);
    } catch (const std::exception&) {
        return false;
    }
    m_lock_fd = fd.release();
    return true;
}

void SingleInstanceGuard::release() noexcept
{
    if (m_lock_fd < 0) {
        return;
    }
    support::FileDescriptor fd(m_lock_fd);
    m_lock_fd = -1;
    if (::flock(fd.get(), LOCK_UN) != 0 && m_warning_sink) {
        try {
            m_warning_sink("single-instance file lock could not be released cleanly", "INSTANCE_LOCK_RELEASE_FAILED");
        } catch (...) {
            // A failing report must not keep the file open.
        }
    }
}

} // namespace velmora::infrastructure
