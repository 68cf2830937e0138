/*
 * Arbitrates between backups and restores with a backup count and a restore flag, both guarded by
 * m_state. The begin methods test and update them, then hand out a Scope whose destructor undoes
 * the change. Backups also queue on m_backup_files, outside m_state.
 */
#include "velmora/application/services/backups/backup_activity.h"

#include <utility>

#include "velmora/domain/errors.h"

namespace velmora::application {

BackupActivity::Scope::Scope(BackupActivity* owner, bool restore)
    : m_owner(owner)
    , m_restore(restore)
{}

BackupActivity::Scope::Scope(Scope&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
    , m_restore(other.m_restore)
    , m_backup_turn(std::move(other.m_backup_turn))
{}

BackupActivity::Scope::~Scope()
{
    if (m_owner == nullptr) {
        return;
    }
    if (m_backup_turn.owns_lock()) {
        m_backup_turn.unlock();
    }
    std::lock_guard lock(m_owner->m_state);
    if (m_restore) {
        m_owner->m_restoring = false;
    } else {
        --m_owner->m_backups;
    }
}

BackupActivity::Scope BackupActivity::begin_backup()
{
    {
        std::lock_guard lock(m_state);
        if (m_restoring) {
            throw domain::ValueError(kRestoreRunningMessage);
        }
        ++m_backups;
    }
    // The Scope exists before the wait for the turn, so the count is given back even if locking
    // throws.
    Scope scope(this, false);
    // A restore cannot start from here on, since the count is already taken.
    scope.m_backup_turn = std::unique_lock(m_backup_files);
    return scope;
}

BackupActivity::Scope BackupActivity::begin_restore()
{
    std::lock_guard lock(m_state);
    if (m_restoring) {
        throw domain::ValueError(kRestoreRunningMessage);
    }
    if (m_backups > 0) {
        throw domain::ValueError(kBackupRunningMessage);
    }
    m_restoring = true;
    return Scope(this, true);
}

} // namespace velmora::application
