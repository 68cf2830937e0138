/*
 * Keeps two holders from using one identity at once by taking a non-blocking exclusive flock on a
 * file beside the identity file. The factory derives that file's path, `try_lock` opens it on
 * demand and asks the kernel for the lock, and `unlock` releases it and closes the descriptor. The
 * lock belongs to the open file, not to the file's existence, so a lock file left on disk blocks
 * nobody.
 */
#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "velmora/infrastructure/cross_process_lock.h"
#include "velmora/support/atomic_file.h"
#include "velmora/support/posix_file.h"

namespace velmora::infrastructure {
namespace {

class FlockIdentityLock final : public CrossProcessLock
{
public:
    explicit FlockIdentityLock(std::filesystem::path lock_file)
        : m_lock_file(std::move(lock_file))
    {}

    bool try_lock() override
    {
        if (m_held) {
            // Not re-entrant: a nested attempt waits like any other holder would.
            return false;
        }
        // A refused attempt keeps its descriptor open, so a retry goes straight to flock.
        if (!m_fd.valid()) {
            support::create_private_directories(m_lock_file.parent_path());
            // O_CLOEXEC keeps the lock out of every program this process starts.
            support::FileDescriptor fd(::open(m_lock_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
            if (!fd.valid()) {
                support::throw_os_error("No se pudo abrir el bloqueo de identidad", m_lock_file, errno);
            }
            m_fd = std::move(fd);
        }
        int locked = -1;
        do {
            locked = ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) {
            m_held = true;
            return true;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        // Closing may overwrite errno, so the code is saved first. With the descriptor closed, the
        // next attempt opens the file again.
        const int error = errno;
        m_fd.close();
        support::throw_os_error("No se pudo bloquear la identidad", m_lock_file, error);
    }

    void unlock() override
    {
        if (!m_fd.valid()) {
            return;
        }
        // After a refused attempt the file is open but not locked, and closing it is enough. The
        // flag is cleared before anything can throw, so a failed release does not leave `try_lock`
        // refusing for ever.
        const bool was_held = std::exchange(m_held, false);
        const int unlocked = was_held ? ::flock(m_fd.get(), LOCK_UN) : 0;
        const int error = errno;
        // Closing the descriptor drops the lock even when the explicit unlock failed.
        m_fd.close();
        if (unlocked != 0) {
            support::throw_os_error("No se pudo liberar el bloqueo de identidad", m_lock_file, error);
        }
    }

    ~FlockIdentityLock() override = default;

private:
    std::filesystem::path m_lock_file;
    support::FileDescriptor m_fd;
    bool m_held = false;
};

} // namespace

std::filesystem::path identity_lock_file(const std::filesystem::path& identity_path)
{
    // Made absolute so a later change of working folder cannot point to another lock file. `+=`
    // adds no separator: "/a/id.key" gives "/a/id.key.identity.lock".
    std::filesystem::path file = std::filesystem::absolute(identity_path);
    file += ".identity.lock";
    return file;
}

std::unique_ptr<CrossProcessLock> make_identity_process_lock(const std::filesystem::path& identity_path,
                                                             const std::string&)
{
    return std::make_unique<FlockIdentityLock>(identity_lock_file(identity_path));
}

} // namespace velmora::infrastructure
