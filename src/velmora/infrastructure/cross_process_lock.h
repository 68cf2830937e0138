#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::infrastructure {

/// An exclusive lock shared by the processes of one installation (the desktop client and the kiosk worker). Not
/// re-entrant and not thread-safe: one owner at a time, which serialises its own threads first.
class CrossProcessLock
{
public:
    virtual ~CrossProcessLock() = default;
    /// One attempt that never blocks: true when this object now holds the lock, false while another holder has it.
    /// An attempt while this object already holds the lock fails too. Throws domain::OsError when the lock cannot be
    /// reached at all.
    [[nodiscard]] virtual bool try_lock() = 0;
    /// Gives the lock up; does nothing when it is not held. Throws domain::OsError when the release fails (the lock
    /// is given up anyway).
    virtual void unlock() = 0;
};

/// The lock of the identity whose key file is `identity_path`. Linux: an exclusive flock on the sibling file named
/// like the identity file with ".identity.lock" appended (created with its folder when missing); `name` is the
/// lock's name where the platform names locks instead.
std::unique_ptr<CrossProcessLock> make_identity_process_lock(const std::filesystem::path& identity_path,
                                                             const std::string& name);

/// The sibling lock file of an identity file on platforms that lock files.
std::filesystem::path identity_lock_file(const std::filesystem::path& identity_path);

} // namespace velmora::infrastructure
