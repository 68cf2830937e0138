#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <QString>
#include <QTime>

#include "velmora/application/services.h"
#include "velmora/ui/settings/appearance_dialog.h"

class QWidget;

namespace velmora::application {
class BackupService;
struct BackupSettings;
} // namespace velmora::application

namespace velmora::ui {

class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

/// "7" is unreadable (23:00), "07" reads 07:00 and "07:30:45" reads 07:30; anything unreadable gives 23:00.
QTime parse_backup_time(const QString& text);

/// The "backups" folder of the data folder, where copies go when the page names none.
std::filesystem::path default_backup_folder();

/// Stores the backup page: an empty time is 23:00, an interval of 0 is a day, an empty folder is `fallback_folder`.
/// Any thread; errors of the service propagate.
application::BackupSettings save_backup_page(application::BackupService& backups,
                                             const BackupPagePayload& page,
                                             const std::filesystem::path& fallback_folder,
                                             std::int64_t actor);

/// The settings centre's backup actions: a copy made now and a restore. Both run as the window's named jobs
/// (`kManualBackupJob`, `kBackupRestoreJob`), whose progress and outcome the backup jobs' owner shows, so a second one
/// while the first runs is refused. UI thread only.
class SettingsCentreBackups
{
public:
    struct Wiring
    {
        application::Services services;
        /// Runs the named backup jobs; must outlive this object, as must `jobs` and `prompts`.
        ManagedTaskScope& scope;
        ServiceJobs& jobs;
        UiPrompts& prompts;
        /// The signed-in user when an action starts.
        std::function<std::int64_t()> actor;
        /// Ends the kiosk worker, which writes the same database, and calls back once none runs.
        std::function<void(std::function<void()>)> stop_kiosk_worker;
    };

    explicit SettingsCentreBackups(Wiring wiring);

    /// Stores the page's settings, then starts the copy into the stored folder; `done` says it runs in the background.
    void run_manual_backup(const BackupPagePayload& page, Reply<QString> done, FailureReply failed);
    /// Asks for the copy, the confirmation and (for an encrypted copy, unless ATTENDANCE_BACKUP_PASSWORD is set) its
    /// key, with `parent` for the boxes; `done` gets nothing when the user stops. The database is replaced only once
    /// the kiosk worker has ended.
    void restore(QWidget* parent, Reply<std::optional<QString>> done, FailureReply failed);

private:
    Wiring m_wiring;
};

} // namespace velmora::ui
