#pragma once

#include <mutex>

namespace velmora::application {

inline constexpr const char* kBackupRunningMessage = "Ya hay una copia de seguridad en proceso";
inline constexpr const char* kRestoreRunningMessage = "Ya hay una restauración en proceso";

/// Keeps backups and restores of one service apart: a restore refuses to start while a backup runs and a backup
/// while a restore runs; backups among themselves wait for each other, so two never pick the same file name.
/// Thread-safe.
class BackupActivity
{
public:
    /// Held for the length of one operation.
    class Scope
    {
    public:
        Scope(Scope&& other) noexcept;
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        Scope& operator=(Scope&&) = delete;
        ~Scope();

    private:
        friend class BackupActivity;
        Scope(BackupActivity* owner, bool restore);

        BackupActivity* m_owner;
        bool m_restore;
        std::unique_lock<std::mutex> m_backup_turn;
    };

    /// Throws domain::ValueError kRestoreRunningMessage while a restore runs.
    [[nodiscard]] Scope begin_backup();
    /// Throws domain::ValueError kBackupRunningMessage while a backup runs, kRestoreRunningMessage while another
    /// restore runs.
    [[nodiscard]] Scope begin_restore();

private:
    std::mutex m_state;
    int m_backups = 0;
    bool m_restoring = false;
    // Serialises the backups themselves, taken after the state says a backup may run.
    std::mutex m_backup_files;
};

} // namespace velmora::application
