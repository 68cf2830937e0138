/*
 * Connects the main window to the settings centre: it reads the stored settings, shows the dialog,
 * answers the dialog's requests and saves the result. Opening goes through a job that reads the
 * values, an answer that builds the dialog's data, and a queued event that runs the dialog. While
 * it is open, its callbacks come back to the bridge, which passes them to service jobs or to the
 * backup actions. Saves from the dialog's button and from its acceptance share one job name and
 * one queue, so they are stored in the order they were asked for. The hook gives out openers that
 * can be created before the bridge exists.
 */
#include "velmora/ui/settings/settings_centre_bridge.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/program_settings_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/dev_clock_dialog.h"
#include "velmora/ui/settings/settings_jobs.h"
#include "velmora/ui/theme/theme_profiles.h"
#include "velmora/ui/workspace/workspace_roles.h"

namespace velmora::ui {

namespace {

// Used both to start the save and to ask whether one is running; the queue works only while the
// two names agree.
const QString kSaveJob = QStringLiteral("settings-centre-save");

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

PermissionFlags permission_flags(const domain::PermissionSet& permissions)
{
    PermissionFlags flags;
    for (const auto& [key, granted] : permissions.entries()) {
        // Refused permissions are copied as well, with the value false.
        flags[QString::fromStdString(key)] = granted;
    }
    return flags;
}

/// Active ones first, then by full name in lower case; ties keep the service's order.
template <typename Row>
void sort_for_lists(std::vector<Row>& rows)
{
    // An active "Zoe" comes before an inactive "Ana"; names are compared only between rows with
    // the same state.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.is_active != b.is_active) {
            return a.is_active;
        }
        return a.full_name.toLower() < b.full_name.toLower();
    });
}

} // namespace

// The hook and its openers share one QPointer, empty until attach fills it. An opener can
// therefore be wired into a menu early, and it does nothing before the bridge exists or after it
// is destroyed.
SettingsCentreHook::SettingsCentreHook()
    : m_bridge(std::make_shared<QPointer<SettingsCentreBridge>>())
{}

std::function<void()> SettingsCentreHook::settings_centre_opener() const
{
    // Captures the shared pointer, not the hook, so the opener keeps working after the hook itself
    // is gone.
    return [bridge = m_bridge] {
        if (*bridge) {
            (*bridge)->open_appearance_dialog();
        }
    };
}

std::function<void()> SettingsCentreHook::dev_clock_opener() const
{
    return [bridge = m_bridge] {
        if (*bridge) {
            (*bridge)->open_dev_clock_dialog();
        }
    };
}

SettingsCentreBridge& SettingsCentreHook::attach(std::unique_ptr<SettingsCentreHost> host,
                                                 SettingsCentreOptions options) const
{
    // Not leaked: the constructor makes the host's window the parent, and Qt deletes the bridge
    // with that window. The new address goes into the shared QPointer, so openers handed out
    // earlier reach this bridge too. A second call points them all to the newer one.
    auto* bridge = new SettingsCentreBridge(std::move(host), std::move(options));
    *m_bridge = bridge;
    return *bridge;
}

// The host must not be null. The base class is initialised before the members, so `host->window()`
// is read before the pointer is moved into `m_host`. The body then fills in each option the caller
// left empty, and later code can call most of them unchecked.
SettingsCentreBridge::SettingsCentreBridge(std::unique_ptr<SettingsCentreHost> host, SettingsCentreOptions options)
    : QObject(&host->window())
    , m_host(std::move(host))
    , m_options(std::move(options))
{
    m_prompts = m_options.prompts;
    // Prompts passed in by the caller stay the caller's and must outlive the bridge; only the
    // fallback is owned here.
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    if (!m_options.run_dialog) {
        m_options.run_dialog = &exec_dialog;
    }
    // The window's QR station page, looked up at each call: a window without one lends nothing and runs no worker.
    SettingsCentreHost* window_host = m_host.get();
    // These defaults hold a plain pointer to the host, which the bridge owns, so they must not be
    // called once the bridge is gone.
    if (!m_options.take_station_settings_widget) {
        m_options.take_station_settings_widget = [window_host]() -> QWidget* {
            auto* station = window_host->station_settings_page();
            return station != nullptr ? station->station_settings_widget() : nullptr;
        };
    }
    if (!m_options.restore_station_settings_widget) {
        m_options.restore_station_settings_widget = [window_host](QWidget*) {
            if (auto* station = window_host->station_settings_page()) {
                station->restore_station_settings_widget();
            }
        };
    }
    if (!m_options.stop_kiosk_worker) {
        m_options.stop_kiosk_worker = [window_host](std::function<void()> stopped) {
            if (auto* station = window_host->station_settings_page()) {
                station->stop_kiosk_worker(std::move(stopped));
            } else {
                // With no station page there is no worker to wait for, so the callback runs at
                // once. If it were dropped, the restore job would see a broken promise and refuse
                // to replace the database.
                stopped();
            }
        };
    }
    // Must come before the backup actions, which keep a reference to it. The wiring also copies
    // `stop_kiosk_worker`, so the default above has to be set by then.
    m_jobs = std::make_unique<ServiceJobs>(&m_host->task_scope(), this);
    m_backups = std::make_unique<SettingsCentreBackups>(
        SettingsCentreBackups::Wiring{m_host->container(),
                                      m_host->task_scope(),
                                      *m_jobs,
                                      *m_prompts,
                                      [window_host] { return window_host->user_id(); },
                                      m_options.stop_kiosk_worker});
}

SettingsCentreBridge::~SettingsCentreBridge() = default;

// Does nothing while a dialog is open or the window is closing. The dialog is not shown by this
// call: it appears later, once the job has read the values and its answer has queued
// run_appearance_dialog.
void SettingsCentreBridge::open_appearance_dialog()
{
    if (m_dialog != nullptr || m_host->is_closing()) {
        return;
    }
    const application::Services services = m_host->container();
    // Carries what the job read over to the answer, which adds the host's own values such as the
    // theme profile and the blend distance.
    struct Opening
    {
        application::RuleFlags flags;
        application::BackupSettings backup;
        std::string last_success_at;
        std::string last_path;
        std::vector<domain::PermissionDefinition> permissions;
    };
    std::function<std::vector<domain::PermissionDefinition>()> read_permissions = m_options.permission_definitions;
    if (!read_permissions) {
        read_permissions = [services] {
            return services.auth.permission_definitions();
        };
    }
    (void)m_jobs->run(
        QStringLiteral("settings-centre-open"),
        [services, read_permissions] {
            Opening opening;
            // An error in any of these four reads ends the opening with an error box; only the
            // permission list below may fail without stopping it.
            opening.flags = services.program_settings.load_rule_flags();
            opening.backup = services.backups.get_settings();
            opening.last_success_at = services.settings.get_str(domain::kSettings.backup_last_success_at);
            opening.last_path = services.settings.get_str(domain::kSettings.backup_last_path);
            // Without the catalogue the centre still opens; only the profile editors lack their permission list.
            try {
                opening.permissions = read_permissions();
            } catch (...) {
                diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                           "velmora.ui.settings",
                                           "No se pudieron cargar las definiciones de permisos",
                                           std::current_exception());
                opening.permissions.clear();
            }
            return opening;
        },
        [this](const Opening& opening) {
            AppearanceDialogInit init;
            init.profile = m_host->theme_profile();
            init.blend_distance = m_host->premium_blend_distance();
            init.schedule_free_mode = opening.flags.schedule_free_mode;
            init.overtime_negotiation_enabled = opening.flags.overtime_negotiation_enabled;
            init.backup.enabled = opening.backup.enabled;
            // Turned into the padded text the backup page parses: hour 7 and minute 5 give
            // "07:05".
            init.backup.schedule_time = QTime(opening.backup.schedule_time.hour, opening.backup.schedule_time.minute)
                                            .toString(QStringLiteral("HH:mm"));
            init.backup.interval_minutes = opening.backup.interval_minutes;
            init.backup.directory = QString::fromStdString(opening.backup.directory.string());
            init.backup.overwrite = opening.backup.overwrite;
            init.backup.last_success_at = text(opening.last_success_at);
            init.backup.last_path = text(opening.last_path);
            init.permission_definitions = opening.permissions;
            // From a fresh event: the dialog's own loop inside this answer would hold the task runner's timer, and
            // no job started from the open centre (a copy, a restore, a save) would ever be answered.
            QMetaObject::invokeMethod(
                this, [this, init] { run_appearance_dialog(init); }, Qt::QueuedConnection);
        },
        on_failure([this](const application::ErrorInfo& error) {
            m_prompts->critical(&m_host->window(), QStringLiteral("Error"), text(error.message));
        }));
}

// Blocks in the dialog's own loop until the user closes it. The dialog is a local object, so
// whatever is needed from it must be taken before this method returns.
void SettingsCentreBridge::run_appearance_dialog(const AppearanceDialogInit& init)
{
    AppearanceDialogCallbacks callbacks = dialog_callbacks();
    QWidget* lent = nullptr;
    // The station's settings group is borrowed only for users with the device right. For the
    // others `lent` stays null and nothing has to be given back.
    if (m_host->has_permission("manage_attendance_devices") && m_options.take_station_settings_widget) {
        lent = m_options.take_station_settings_widget();
    }
    callbacks.station_settings_widget = lent;
    AppearanceDialog dialog(init, std::move(callbacks), &m_host->window());
    // Set only while the dialog's loop runs. In that time it blocks a second opening and serves as
    // parent for the restore's boxes; it is cleared straight afterwards, so no one keeps the
    // address of a local object.
    m_dialog = &dialog;
    const bool accepted = m_options.run_dialog(dialog);
    m_dialog = nullptr;
    // The group goes back to its page whatever the result, before anything else.
    if (lent != nullptr) {
        // Has to happen while the dialog still exists, since Qt deletes a dialog's children along
        // with it and the group belongs to the station page.
        QWidget* widget = dialog.release_station_settings_widget();
        if (m_options.restore_station_settings_widget && widget != nullptr) {
            m_options.restore_station_settings_widget(widget);
        }
    }
    if (!accepted) {
        return;
    }
    // There is no success reply, because the dialog is already closed. A failure is shown over the
    // main window instead.
    save_program_settings(dialog.current_payload(), {}, [this](const QString& message) {
        m_prompts->critical(
            &m_host->window(), QStringLiteral("Error"), QStringLiteral("No se pudieron guardar los ajustes.\n") + message);
    });
}

// Each callback captures `this`, so the set is valid only as long as the bridge. The replies are
// passed through, and the methods behind them decide when to answer.
AppearanceDialogCallbacks SettingsCentreBridge::dialog_callbacks()
{
    AppearanceDialogCallbacks callbacks;
    callbacks.prompts = m_prompts;
    callbacks.run_dialog = m_options.run_dialog;
    callbacks.choose_directory = m_options.choose_directory;
    // Changes only the look on screen. The profile is stored later, when start_save applies it.
    callbacks.visual_preview = [this](const QString& profile, int blend) {
        m_host->preview_look(profile, blend);
    };
    callbacks.salary_access_validator = [this] {
        return m_host->request_sensitive_section_access(QStringLiteral("Ajustes salariales"),
                                                         QStringLiteral("access_salary_settings"));
    };
    callbacks.profiles_access_validator = [this] {
        return m_host->request_sensitive_section_access(QStringLiteral("Perfiles y permisos"),
                                                         QStringLiteral("access_profiles_settings"));
    };
    callbacks.salary_settings_loader = [this](Reply<application::SalarySettings> done, FailureReply failed) {
        load_salary_settings(std::move(done), std::move(failed));
    };
    callbacks.employee_salary_loader = [this](Reply<std::vector<SalaryEmployee>> done) {
        load_salary_employees(std::move(done));
    };
    callbacks.save_callback = [this](const AppearancePayload& payload, DoneReply done, FailureReply failed) {
        save_program_settings(payload, std::move(done), std::move(failed));
    };
    callbacks.backup_now_callback = [this](const BackupPagePayload& payload, Reply<QString> done, FailureReply failed) {
        run_manual_backup(payload, std::move(done), std::move(failed));
    };
    callbacks.backup_restore_callback = [this](Reply<std::optional<QString>> done, FailureReply failed) {
        restore_backup(std::move(done), std::move(failed));
    };
    callbacks.profiles_loader = [this](Reply<std::vector<ProfileRow>> done) { load_user_profiles(std::move(done)); };
    callbacks.profile_create_callback = [this](const ProfileFormPayload& payload, DoneReply done, FailureReply failed) {
        create_profile(payload, std::move(done), std::move(failed));
    };
    callbacks.profile_update_callback = [this](const ProfileFormPayload& payload, DoneReply done, FailureReply failed) {
        update_profile(payload, std::move(done), std::move(failed));
    };
    callbacks.profile_password_callback =
        [this](std::int64_t id, const QString& password, const QString& email, DoneReply done, FailureReply failed) {
            set_profile_password(id, password, email, std::move(done), std::move(failed));
        };
    callbacks.profile_delete_callback = [this](std::int64_t id, DoneReply done, FailureReply failed) {
        delete_profile(id, std::move(done), std::move(failed));
    };
    return callbacks;
}

// An error goes to `failed` with the service's text; `done` is never given substitute amounts.
void SettingsCentreBridge::load_salary_settings(Reply<application::SalarySettings> done, FailureReply failed)
{
    const application::Services services = m_host->container();
    (void)m_jobs->run(
        QStringLiteral("settings-centre-salary"),
        [services] { return services.program_settings.load_salary_settings(); },
        [done](const application::SalarySettings& values) { done(values); },
        on_failure([failed](const application::ErrorInfo& error) { failed(text(error.message)); }));
}

// There is no failure reply, so `done` is called on each path: with the sorted rows, or with an
// empty list when the read fails or the job is not started. The caller cannot tell these empty
// lists from a company without employees.
void SettingsCentreBridge::load_salary_employees(Reply<std::vector<SalaryEmployee>> done)
{
    const application::Services services = m_host->container();
    const bool started = m_jobs->run(
        QStringLiteral("settings-centre-employees"),
        [services] {
            std::vector<SalaryEmployee> rows;
            for (const auto& employee : services.employees.list_employees(true)) {
                rows.push_back({employee.id, text(employee.full_name), text(employee.employee_id), employee.is_active});
            }
            // Sorted inside the job, so the answer only hands the rows over.
            sort_for_lists(rows);
            return rows;
        },
        [done](const std::vector<SalaryEmployee>& rows) { done(rows); },
        on_failure([done](const application::ErrorInfo&) { done({}); }));
    if (!started) {
        done({});
    }
}

// Answers like load_salary_employees, with an empty list on failure or refusal, but a failed read
// also leaves a warning in the log with the error code.
void SettingsCentreBridge::load_user_profiles(Reply<std::vector<ProfileRow>> done)
{
    const application::Services services = m_host->container();
    const bool started = m_jobs->run(
        QStringLiteral("settings-centre-profiles"),
        [services] {
            std::vector<ProfileRow> rows;
            for (const auto& user : services.auth.list_users(true)) {
                ProfileRow row;
                row.id = user.id;
                row.username = text(user.username);
                row.full_name = text(user.full_name);
                row.gender = text(user.gender);
                row.role = text(user.role);
                row.is_active = user.is_active;
                row.permissions = permission_flags(user.permissions);
                // A local lookup, no network.
                row.recovery_configured =
                    services.central_recovery.windows_recovery_identity(user.username).has_value();
                rows.push_back(std::move(row));
            }
            sort_for_lists(rows);
            return rows;
        },
        [done](const std::vector<ProfileRow>& rows) { done(rows); },
        on_failure([done](const application::ErrorInfo& error) {
            diagnostics::log_warning("velmora.ui.settings",
                                     "No se pudo cargar el catálogo de perfiles code=" + error.code);
            done({});
        }));
    if (!started) {
        done({});
    }
}

void SettingsCentreBridge::save_program_settings(const AppearancePayload& payload, DoneReply done, FailureReply failed)
{
    // OK pressed right after "Guardar ajustes": the later values are stored after the earlier ones, never refused.
    if (m_jobs->is_running(kSaveJob) || !m_queued_saves.empty()) {
        m_queued_saves.push_back({payload, std::move(done), std::move(failed)});
        return;
    }
    start_save(payload, std::move(done), std::move(failed));
}

// Applies the look at once, then stores everything else in one job. The user and the rights are
// read here, so a queued save uses those in force when it starts, not when it was asked for. If
// the job fails later, the new look stays on screen.
void SettingsCentreBridge::start_save(const AppearancePayload& payload, DoneReply done, FailureReply failed)
{
    const application::Services services = m_host->container();
    const std::int64_t actor = m_host->user_id();
    // The same normalized value goes to the window and to the stored setting, so the two cannot
    // differ.
    const int distance = normalize_premium_blend_distance(payload.premium_blend_distance);
    m_host->set_premium_blend_distance(distance);
    // The look needs no right; applying it also stores the profile.
    m_host->apply_theme_profile(payload.profile.isEmpty() ? QStringLiteral("classic") : payload.profile);
    const bool flags_allowed = m_host->has_permission("manage_global_configuration");
    // Empty without the right, and also when the dialog supplied no salary values. Either way the
    // job leaves the stored ones alone; the backup part works the same way.
    const std::optional<application::SalarySettings> salary =
        m_host->has_permission("access_salary_settings") ? payload.salary : std::nullopt;
    std::optional<BackupPagePayload> backup =
        m_host->has_permission("manage_backup_settings") ? payload.backup : std::nullopt;
    const application::RuleFlags flags{payload.schedule_free_mode, payload.overtime_negotiation_enabled};
    const std::filesystem::path fallback_folder = default_backup_folder();
    ServiceJobHandlers handlers;
    handlers.failed = [failed](const application::ErrorInfo& error) {
        if (failed) {
            failed(text(error.message));
        }
    };
    // Keeps the queue moving. While anything waits, save_program_settings adds new requests to the
    // queue, so without this step none of them would ever start.
    handlers.finished = [this] {
        if (m_queued_saves.empty()) {
            return;
        }
        // Taken out of the queue before it starts, so that the same save cannot be started twice.
        QueuedSave next = std::move(m_queued_saves.front());
        m_queued_saves.pop_front();
        // Calls start_save directly: going through save_program_settings would put this save
        // behind the others still waiting.
        start_save(next.payload, std::move(next.done), std::move(next.failed));
    };
    const bool started = m_jobs->run(
        kSaveJob,
        keeping_permission_text([services, actor, distance, flags_allowed, flags, salary, backup, fallback_folder] {
            (void)services.settings.set_int(domain::kSettings.ui_premium_blend_distance.key, distance, actor);
            // The parts are written one after another. An exception skips those that follow, and
            // the ones already stored are not taken back here.
            if (flags_allowed) {
                services.program_settings.save_rule_flags(flags, actor);
            }
            if (salary) {
                services.program_settings.save_salary_settings(*salary, actor);
            }
            if (backup) {
                (void)save_backup_page(services.backups, *backup, fallback_folder, actor);
            }
        }),
        [this, done] {
            // The window is told first, so its pages already know about the new settings when the
            // dialog gets its reply.
            m_host->on_attendance_changed();
            if (done) {
                done();
            }
        },
        std::move(handlers));
    // A start refused by the runner is reported through `failed`, so the dialog is not left
    // waiting.
    if (!started && failed) {
        failed(QStringLiteral("Ya se están guardando los ajustes."));
    }
}

void SettingsCentreBridge::run_manual_backup(const BackupPagePayload& payload, Reply<QString> done, FailureReply failed)
{
    m_backups->run_manual_backup(payload, std::move(done), std::move(failed));
}

void SettingsCentreBridge::restore_backup(Reply<std::optional<QString>> done, FailureReply failed)
{
    // The questions belong to the open dialog if there is one; a box parented to the window behind
    // it could end up under the modal dialog.
    QWidget* parent = m_dialog != nullptr ? static_cast<QWidget*>(m_dialog) : &m_host->window();
    m_backups->restore(parent, std::move(done), std::move(failed));
}

// Works only in development mode; otherwise it explains why and stops. The pages are refreshed
// only when the dialog is accepted.
void SettingsCentreBridge::open_dev_clock_dialog()
{
    application::AppClock& clock = m_host->app_clock();
    if (!clock.is_development_mode()) {
        m_prompts->information(
            &m_host->window(), QStringLiteral("Reloj"), QStringLiteral("El modo desarrollo esta desactivado en el login."));
        return;
    }
    DevClockDialog dialog(clock, &m_host->window());
    if (m_options.run_dialog(dialog)) {
        on_development_clock_changed();
    }
}

// Brings the window in line with the new time: the pages that depend on it are refreshed or
// marked, and then the scheduled backup check runs, if one was supplied, because the moved clock
// may have reached a slot.
void SettingsCentreBridge::on_development_clock_changed()
{
    m_host->refresh_or_mark_dirty(WorkspacePage::Dashboard, false);
    m_host->refresh_or_mark_dirty(WorkspacePage::Results, true);
    m_host->refresh_or_mark_dirty(WorkspacePage::Events, false);
    if (m_options.run_scheduled_backup_check) {
        m_options.run_scheduled_backup_check();
    }
}

} // namespace velmora::ui
