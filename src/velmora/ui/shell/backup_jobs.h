#pragma once

#include <any>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/ui/settings/backup_job_names.h"

class QTimer;

namespace velmora::ui {

class MainWindow;
class UiPrompts;

inline constexpr const char* kScheduledBackupJob = "scheduled-backup";

struct BackupJobsOptions
{
    /// The window's prompts for the backup results; the real boxes when null.
    UiPrompts* prompts = nullptr;
    /// Ends the program after a restore; empty means quitting the application.
    std::function<void()> quit_application;
    /// The check's timer, as the caller set it up (a test's short one); null means a 60 s timer of its own. Taken
    /// over as a child.
    QTimer* timer = nullptr;
};

/// The window's backups, with or without a central link: the scheduled-backup check every 60 s and at the start, and
/// the outcome of the backup and restore jobs the settings centre starts through the window's task scope (their
/// results stop arriving once the window closes). A child of the window; UI thread only.
class BackupJobs : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBackupCheckIntervalMs = 60000;
    static constexpr int kBackupTimeoutMs = 900000;

    /// Connects to the window's task scope. Nothing runs before `start`.
    BackupJobs(MainWindow& window, BackupJobsOptions options = {});
    ~BackupJobs() override;

    /// Starts the timer and schedules a first check at once.
    void start();
    /// Stops the timer; repeated calls do nothing.
    void shutdown();
    /// Starts the scheduled backup's job unless one runs; the backup service decides whether a slot is due.
    void run_scheduled_backup_check();

    QTimer* backup_timer() const
    {
        return m_timer;
    }

private:
    void on_task_succeeded(const QString& key, const std::any& result);
    void on_task_failed(const QString& key, const application::ErrorInfo& error);
    bool stopped() const;

    MainWindow& m_window;
    BackupJobsOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    QTimer* m_timer = nullptr;
    bool m_shut_down = false;
};

} // namespace velmora::ui
