/*
 * Runs the periodic backup check as a job in the window's task scope and turns the outcomes of
 * three backup jobs into log lines or message boxes. The timer and the first check from `start`
 * both go through `run_scheduled_backup_check`, which leaves the work to the backup service.
 * Results come back through the scope's signals and are told apart by job key. A scheduled outcome
 * is only logged, a manual or restore outcome opens a box, and a successful restore also ends the
 * program. No new check starts after `shutdown` or while the window is closing.
 */
#include "velmora/ui/shell/backup_jobs.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "velmora/application/services.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/main_window.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
constexpr const char* kBackupCheckKey = "scheduled-backup-check";

// A backup's result is its path, in whichever form the job returns it.
std::optional<QString> path_text(const std::any& result)
{
    // The pointer form of any_cast gives null for another type instead of throwing, so the forms
    // can be tried in turn. The match is exact: an optional path is not found by this first cast.
    if (const auto* path = std::any_cast<std::filesystem::path>(&result)) {
        return QString::fromStdString(path->string());
    }
    // An optional without a path fails here and in the casts below and ends as nullopt, so the
    // scheduled job then logs no created backup.
    if (const auto* path = std::any_cast<std::optional<std::filesystem::path>>(&result); path && *path) {
        return QString::fromStdString((*path)->string());
    }
    if (const auto* text = std::any_cast<std::string>(&result)) {
        return QString::fromStdString(*text);
    }
    if (const auto* text = std::any_cast<QString>(&result)) {
        return *text;
    }
    return std::nullopt;
}

} // namespace

BackupJobs::BackupJobs(MainWindow& window, BackupJobsOptions options)
    : QObject(&window)
    , m_window(window)
    , m_options(std::move(options))
{
    // Prompts from the options are only borrowed and must outlive this object. `m_own_prompts` is
    // filled only when none were given.
    m_prompts = m_options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    m_timer = m_options.timer;
    if (m_timer == nullptr) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kBackupCheckIntervalMs);
    } else {
        // A timer from the caller keeps its own interval; only its parent changes, so it is
        // deleted with this object.
        m_timer->setParent(this);
    }
    m_timer->setObjectName(QStringLiteral("scheduledBackupTimer"));
    connect(m_timer, &QTimer::timeout, this, [this] {
        // An exception must not leave a slot called from Qt's event loop. Logging it here lets a
        // later tick try again.
        try {
            run_scheduled_backup_check();
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "backup_jobs.failed step=backup_check",
                                       std::current_exception());
        }
    });
    // The signals carry the job key, and both handlers ignore keys other than the three backup
    // jobs, so other work in the same scope passes through unnoticed.
    ManagedTaskScope& scope = m_window.task_scope();
    scope.connect(
        &ManagedTaskRunner::task_succeeded, this, [this](const QString& key, const QString&, const std::any& result) {
            on_task_succeeded(key, result);
        });
    scope.connect(&ManagedTaskRunner::task_failed,
                  this,
                  [this](const QString& key, const QString&, const application::ErrorInfo& error) {
                      on_task_failed(key, error);
                  });
}

// Defined here because deleting `m_own_prompts` needs the full UiPrompts type, which the header
// only forward-declares.
BackupJobs::~BackupJobs() = default;

// Has no effect after `shutdown`, since `m_shut_down` is never cleared again.
void BackupJobs::start()
{
    if (stopped()) {
        return;
    }
    m_timer->start();
    // The timer alone would bring the first check only after a full interval, 60 s with the
    // default timer.
    m_window.view_lifecycle().schedule(QString::fromLatin1(kBackupCheckKey), [this] { run_scheduled_backup_check(); });
}

void BackupJobs::shutdown()
{
    if (m_shut_down) {
        return;
    }
    m_shut_down = true;
    m_timer->stop();
}

// Also true while the window is closing but `shutdown` has not been called yet.
bool BackupJobs::stopped() const
{
    return m_shut_down || m_window.is_closing();
}

void BackupJobs::run_scheduled_backup_check()
{
    // A tick that finds the window closing stops the timer for good, so no further ticks follow.
    if (stopped()) {
        shutdown();
        return;
    }
    ManagedTaskScope& scope = m_window.task_scope();
    // A backup may take up to 900000 ms, which is 15 intervals of 60000 ms. The ticks that fall
    // into a running job end here instead of starting a second one.
    if (scope.is_running(QString::fromLatin1(kScheduledBackupJob))) {
        return;
    }
    // The job captures this pointer and the actor by value, and neither the window nor this
    // object. The container's backup service must stay alive until the job ends.
    application::BackupService* backups = &m_window.container().backups;
    const std::int64_t user_id = m_window.signed_in_user().user_id;
    // Only a positive id counts as an actor: 7 is passed on as 7, while 0 or -1 becomes nullopt.
    const std::optional<std::int64_t> actor = user_id > 0 ? std::optional<std::int64_t>(user_id) : std::nullopt;
    (void)scope.start(
        QString::fromLatin1(kScheduledBackupJob),
        QStringLiteral("backup"),
        [backups, actor](TaskContext&) -> std::any { return backups->run_scheduled_backup_if_due(actor); },
        kBackupTimeoutMs);
}

void BackupJobs::on_task_succeeded(const QString& key, const std::any& result)
{
    if (key == QLatin1String(kScheduledBackupJob)) {
        if (const std::optional<QString> path = path_text(result)) {
            diagnostics::log_info(kLogger, "scheduled backup created path=" + path->toStdString());
        }
    } else if (key == QLatin1String(kManualBackupJob)) {
        // A result without a readable path is still reported as a success, with nothing after
        // "Ruta:".
        m_prompts->information(&m_window,
                               QStringLiteral("Copias"),
                               QStringLiteral("Copia de seguridad generada correctamente.\nRuta: %1")
                                   .arg(path_text(result).value_or(QString())));
    } else if (key == QLatin1String(kBackupRestoreJob)) {
        m_prompts->information(&m_window,
                               QStringLiteral("Restauración completada"),
                               QStringLiteral("La copia fue validada y restaurada. El programa se cerrará para "
                                              "invalidar la sesión anterior."));
        m_window.close();
        if (m_options.quit_application) {
            m_options.quit_application();
        } else {
            QCoreApplication::quit();
        }
    }
}

void BackupJobs::on_task_failed(const QString& key, const application::ErrorInfo& error)
{
    // A failing check can come back at every tick, so it goes to the log, where a box would pop up
    // again and again.
    if (key == QLatin1String(kScheduledBackupJob)) {
        diagnostics::log_warning(kLogger, "scheduled backup failed: " + failure_message(error).toStdString());
    } else if (key == QLatin1String(kManualBackupJob) || key == QLatin1String(kBackupRestoreJob)) {
        m_prompts->critical(&m_window, QStringLiteral("Copias"), failure_message(error));
    }
}

} // namespace velmora::ui
