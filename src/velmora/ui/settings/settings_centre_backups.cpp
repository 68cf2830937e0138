/*
 * Runs the two backup actions of the settings centre, a manual copy and a restore, on top of the
 * backup service. The copy takes two steps: a short job stores the page's settings, and its answer
 * starts the long copy into the stored folder. The restore puts its questions first, then starts a
 * job that waits for the kiosk worker to end before it touches the database. The job and the stop
 * request are tied by a promise, so the job must be accepted before the worker is told to stop.
 * Replies report that work has started, not that it has finished.
 */
#include "velmora/ui/settings/settings_centre_backups.h"

#include <any>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <QMessageBox>

#include "velmora/application/services/backups/backup_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_context.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/backup_job_names.h"
#include "velmora/ui/settings/settings_jobs.h"

namespace velmora::ui {

namespace {

// 900000 ms is 15 minutes. For a restore this also covers the wait for the kiosk worker.
constexpr int kBackupJobTimeoutMs = 900000;
/// Covers the worker's terminate wait and its kill with room to spare.
constexpr auto kKioskWorkerStopWait = std::chrono::seconds(15);

} // namespace

QTime parse_backup_time(const QString& value)
{
    QString clean = value.trimmed();
    if (!clean.contains(QLatin1Char(':'))) {
        clean += QStringLiteral(":00");
    }
    // "07:30:45" fails the first format and matches the second. The seconds are then dropped,
    // because the schedule holds only an hour and a minute.
    for (const QString& format : {QStringLiteral("HH:mm"), QStringLiteral("HH:mm:ss")}) {
        const QTime time = QTime::fromString(clean, format);
        if (time.isValid()) {
            return QTime(time.hour(), time.minute());
        }
    }
    return QTime(23, 0);
}

std::filesystem::path default_backup_folder()
{
    // A relative data folder is resolved against the process's current directory at the time of
    // the call.
    return std::filesystem::absolute(config::settings().data_dir / "backups");
}

application::BackupSettings save_backup_page(application::BackupService& backups,
                                             const BackupPagePayload& page,
                                             const std::filesystem::path& fallback_folder,
                                             std::int64_t actor)
{
    const QTime time = parse_backup_time(page.schedule_time.isEmpty() ? QStringLiteral("23:00") : page.schedule_time);
    const QString folder = page.directory.trimmed();
    return backups.save_settings(page.enabled,
                                 domain::LocalTime{time.hour(), time.minute()},
                                 page.interval_minutes == 0 ? 1440 : page.interval_minutes,
                                 folder.isEmpty() ? fallback_folder.string() : folder.toStdString(),
                                 page.overwrite,
                                 actor);
}

SettingsCentreBackups::SettingsCentreBackups(Wiring wiring)
    : m_wiring(std::move(wiring))
{}

void SettingsCentreBackups::run_manual_backup(const BackupPagePayload& page, Reply<QString> done, FailureReply failed)
{
    const application::Services services = m_wiring.services;
    // Read once, before any job starts, so that the stored settings, the copy and the completed
    // slot all carry the same user.
    const std::int64_t actor = m_wiring.actor();
    const bool started = m_wiring.jobs.run(
        QStringLiteral("settings-centre-backup-settings"),
        keeping_permission_text([services, actor, page, fallback = default_backup_folder()] {
            return save_backup_page(services.backups, page, fallback, actor);
        }),
        [&scope = m_wiring.scope, services, actor, done, failed, overwrite = page.overwrite](
            const application::BackupSettings& stored) {
            // The target comes from the stored settings, not from the page, so an empty folder
            // field has already been replaced by the default folder.
            const std::filesystem::path target = stored.directory;
            const std::optional<QString> id = scope.start(
                QString::fromLatin1(kManualBackupJob),
                QStringLiteral("backup"),
                [services, actor, target, overwrite](TaskContext& context) -> std::any {
                    context.report_progress(10, "Preparando copia");
                    // The wrapper returns a callable, which the trailing `()` runs at once. An
                    // exception leaves the job here.
                    const std::filesystem::path path = keeping_permission_text(
                        [&] { return services.backups.create_backup(target, overwrite, actor); })();
                    context.report_progress(90, "Registrando copia");
                    // Comes after the copy on purpose: when create_backup throws, the slot is not
                    // marked as completed.
                    services.backups.mark_current_slot_completed(actor);
                    context.report_progress(100, "Copia completada");
                    return path.string();
                },
                kBackupJobTimeoutMs);
            // The settings are already stored at this point. A refusal here stops only the copy.
            if (!id) {
                failed(QStringLiteral("Ya hay una copia de seguridad en proceso"));
                return;
            }
            done(QStringLiteral("La copia se está generando en segundo plano."));
        },
        on_failure([failed](const application::ErrorInfo& error) {
            failed(QString::fromStdString(error.message));
        }));
    if (!started) {
        failed(QStringLiteral("Ya hay una copia de seguridad en proceso"));
    }
}

// The file, the confirmation and the key are asked for in that order before anything is started,
// so stopping at a question changes nothing. After that, `done` with a text means the restore has
// started, and `failed` means its job was refused.
void SettingsCentreBackups::restore(QWidget* parent, Reply<std::optional<QString>> done, FailureReply failed)
{
    UiPrompts& prompts = m_wiring.prompts;
    const std::optional<QString> chosen =
        prompts.open_file_name(parent,
                               QStringLiteral("Seleccionar copia de seguridad"),
                               QString::fromStdString(default_backup_folder().string()),
                               QStringLiteral("Copias de seguridad (*.attbackup *.db *.sqlite *.sqlite3);;Todos los "
                                              "archivos (*.*)"));
    if (!chosen || chosen->isEmpty()) {
        done(std::nullopt);
        return;
    }
    const auto answer = prompts.question(parent,
                                         QStringLiteral("Restaurar base de datos"),
                                         QStringLiteral("Esta accion reemplazara la base actual con la copia "
                                                        "seleccionada.\nSe hara una copia de seguridad de seguridad "
                                                        "antes de restaurar.\n\nDeseas continuar?"),
                                         QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        done(std::nullopt);
        return;
    }
    std::optional<std::string> key;
    // The ending is compared in lower case, so "COPIA.ATTBACKUP" counts as encrypted too.
    if (chosen->toLower().endsWith(QStringLiteral(".attbackup"))) {
        const char* environment = std::getenv("ATTENDANCE_BACKUP_PASSWORD");
        // A variable that is set but empty counts as not set, and the user is asked.
        if (environment != nullptr && *environment != '\0') {
            key = std::string(environment);
        } else {
            const std::optional<QString> typed = prompts.password_input(
                parent, QStringLiteral("Clave de la copia"), QStringLiteral("Ingresa la clave de cifrado:"));
            if (!typed) {
                done(std::nullopt);
                return;
            }
            key = typed->toStdString();
        }
    }
    const application::Services services = m_wiring.services;
    const std::int64_t actor = m_wiring.actor();
    const std::filesystem::path path = chosen->toStdString();
    // The kiosk worker writes the same database: the job replaces it only once the worker has ended.
    auto worker_stopped = std::make_shared<std::promise<void>>();
    // The promise is move-only, so a shared_ptr holds it for the copyable stop callback. The job's
    // lambda keeps its own copy of the shared future.
    std::shared_future<void> worker_gone = worker_stopped->get_future().share();
    const std::optional<QString> id = m_wiring.scope.start(
        QString::fromLatin1(kBackupRestoreJob),
        QStringLiteral("backup"),
        [services, actor, path, key, worker_gone](TaskContext& context) -> std::any {
            context.report_progress(5, "Validando copia");
            bool ended = worker_gone.wait_for(kKioskWorkerStopWait) == std::future_status::ready;
            // A future is also ready when its promise was destroyed without a value, as happens
            // when the stop callback is dropped uncalled. get() then throws future_error, and the
            // worker counts as still running. Without this call a dropped callback would pass for
            // a stopped worker.
            if (ended) {
                try {
                    worker_gone.get();
                } catch (const std::future_error&) {
                    ended = false;
                }
            }
            // Thrown before any restore call, so the current database is left as it was.
            if (!ended) {
                throw domain::ValueError(
                    "No se pudo cerrar el lector QR; la copia no se restauró. Cierre el lector e intente de nuevo.");
            }
            keeping_permission_text([&] {
                // Whether a key is present picks the service call: it was filled in above only for
                // an .attbackup file.
                if (key) {
                    services.backups.restore_from_encrypted_backup(path, *key, actor);
                } else {
                    services.backups.restore_from_backup(path, actor);
                }
            })();
            context.report_progress(100, "Restauración completada");
            return path.string();
        },
        kBackupJobTimeoutMs);
    if (!id) {
        failed(QStringLiteral("Ya hay una restauración en proceso"));
        return;
    }
    // Asked for only once the job is accepted, so a refused restore leaves the kiosk worker
    // running. The order is sound even if the callback runs at once: the job then finds the future
    // ready.
    m_wiring.stop_kiosk_worker([worker_stopped] { worker_stopped->set_value(); });
    done(QStringLiteral("La copia se está validando y restaurando."));
}

} // namespace velmora::ui
