/*
 * Tests the bridge between the main window and the settings centre: saving, opening the dialog,
 * backup and restore, profile changes and the development clock. Requests go to the bridge with a
 * success and a failure callback; longer work runs through the window's task runner, so a test
 * spins the Qt event loop until an answer arrives and then reads the stored settings back. A
 * run_dialog function takes the place of the modal loop and gets the centre while it is open.
 * State captured by reference has to stay alive until the job or connection using it has ended.
 */
#include <algorithm>
#include <any>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include "../shell/main_window_fixture.h"
#include "log_capture.h"
#include "task_gate.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/ui/foundation/task_context.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/kiosk/kiosk_tab.h"
#include "velmora/ui/settings/dev_clock_dialog.h"
#include "velmora/ui/settings/settings_centre_bridge.h"
#include "velmora/ui/shell/main_window_settings_centre.h"
#include "velmora/ui/shell/top_bar.h"

namespace velmora::test {
namespace {

// Adds a bridge whose prompts are recorded and whose dialogs return false at once, so that no
// modal loop blocks the test.
class SettingsCentreBridgeTest : public MainWindowTest
{
protected:
    ui::SettingsCentreBridge& bridge_for(ui::MainWindow& window)
    {
        ui::SettingsCentreOptions options;
        options.prompts = &m_prompts;
        options.run_dialog = [](QDialog&) {
            return false;
        };
        return *new ui::SettingsCentreBridge(ui::settings_centre_host(window), std::move(options));
    }

    /// Saves the payload and waits for its answer; the failure text, or none.
    std::optional<QString> save(ui::SettingsCentreBridge& bridge, const ui::AppearancePayload& payload)
    {
        bool answered = false;
        std::optional<QString> failure;
        bridge.save_program_settings(
            payload,
            [&] { answered = true; },
            [&](const QString& message) {
                failure = message;
                answered = true;
            });
        // Either callback ends the wait. Waiting this way runs the event loop, without which no
        // queued answer would be delivered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
        return failure;
    }
};

TEST_F(SettingsCentreBridgeTest, OkStoresEachPartOnlyUnderItsPermission)
{
    ui::MainWindow& admin_window = open_admin_window();
    ui::SettingsCentreBridge& admin = bridge_for(admin_window);
    ui::AppearancePayload payload;
    payload.profile = QStringLiteral("premium_mid");
    // Above the limit on purpose: the value stored below is 1000.
    payload.premium_blend_distance = 5000;
    payload.schedule_free_mode = true;
    application::SalarySettings salary;
    // Rates are given in percent and stored as fractions, so 35 becomes 0.35. The rest-day rate of
    // 90 is also written to the Sunday key as 0.9.
    salary.rates.night_surcharge_rate_pct = 35.0;
    salary.rates.restday_surcharge_rate_pct = 90.0;
    salary.rates.overtime_day_rate_pct = 30.0;
    payload.salary = salary;
    // Time and interval are not usable as given: a one-digit hour falls back to 23:00 and 45
    // minutes are raised to 60. Without a directory the copies go to backups under the data
    // directory.
    payload.backup = ui::BackupPagePayload{true, QStringLiteral("7"), 45, QString(), false};
    EXPECT_EQ(save(admin, payload), std::nullopt);
    EXPECT_EQ(stored_setting("night_surcharge_rate"), "0.35");
    EXPECT_EQ(stored_setting("restday_surcharge_rate"), "0.9");
    EXPECT_EQ(stored_setting("sunday_day_surcharge_rate"), "0.9");
    EXPECT_EQ(stored_setting("overtime_day_rate"), "0.3");
    EXPECT_EQ(stored_setting("ui_premium_blend_distance"), "1000");
    EXPECT_EQ(stored_setting("schedule_informative_only_mode"), "1");
    const application::BackupSettings backup = blocking([&] { return services().backups.get_settings(); });
    EXPECT_EQ(backup.schedule_time, (domain::LocalTime{23, 0}));
    EXPECT_EQ(backup.interval_minutes, 60);
    EXPECT_EQ(backup.directory, std::filesystem::absolute(config::settings().data_dir / "backups"));
    // Polled rather than read once, so the test does not ask that the theme be stored by the time
    // the save answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_theme_profile") == "premium_mid"; }, 20000));

    // A supervisor without the rule right: look and blend are stored, the flags silently not.
    create_user("lruiz", "SUPERVISOR", {{"manage_global_configuration", false}});
    ui::MainWindow& window = open_window(sign_in("lruiz", kUserPassword));
    ui::SettingsCentreBridge& bridge = bridge_for(window);
    // Drops what the first window recorded, so the last check speaks for the supervisor's save
    // alone.
    m_prompts.clear();
    // An empty optional leaves that part out of the save. The two flags are set against the stored
    // 1 and 0, to show that those stay as they were.
    payload.salary.reset();
    payload.backup.reset();
    payload.schedule_free_mode = false;
    payload.overtime_negotiation_enabled = true;
    payload.premium_blend_distance = 250;
    payload.profile = QStringLiteral("vantorel_dark");
    EXPECT_EQ(save(bridge, payload), std::nullopt);
    EXPECT_EQ(stored_setting("ui_premium_blend_distance"), "250");
    EXPECT_EQ(stored_setting("schedule_informative_only_mode"), "1");
    EXPECT_EQ(stored_setting("overtime_negotiation_enabled"), "0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_theme_profile") == "vantorel_dark"; }, 20000));
    EXPECT_TRUE(m_prompts.prompts().empty());
}

TEST_F(SettingsCentreBridgeTest, ASaveAskedForWhileOneRunsIsStoredAfterItNotRefused)
{
    // "Guardar ajustes" and then OK at once: the second payload (the values on screen) is the one that stays.
    ui::MainWindow& window = open_admin_window();
    ui::SettingsCentreBridge& bridge = bridge_for(window);
    std::vector<QString> answers;
    for (const double night : {40.0, 45.0}) {
        ui::AppearancePayload payload;
        payload.profile = QStringLiteral("premium_dark");
        // Each payload has its own blend distance, 150 with the rate of 40 and 300 with 45, so a
        // mix of the two saves would show.
        payload.premium_blend_distance = night == 40.0 ? 150 : 300;
        application::SalarySettings salary;
        salary.rates.night_surcharge_rate_pct = night;
        payload.salary = salary;
        // There is no wait between the two calls, so the second is made before the event loop can
        // deliver a queued answer to the first.
        bridge.save_program_settings(
            payload,
            [&answers] { answers.emplace_back(QStringLiteral("guardado")); },
            [&answers](const QString& message) { answers.push_back(message); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 20000));
    // Both calls get the success text; the values of the second, 0.45 and 300, must be the last
    // ones written.
    EXPECT_EQ(answers, (std::vector<QString>{QStringLiteral("guardado"), QStringLiteral("guardado")}));
    EXPECT_EQ(stored_setting("night_surcharge_rate"), "0.45");
    EXPECT_EQ(stored_setting("ui_premium_blend_distance"), "300");
}

TEST_F(SettingsCentreBridgeTest, TheCentreOpensWithoutThePermissionCatalogueWhenItCannotBeRead)
{
    RootLoggerGuard loggers;
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);
    ui::MainWindow& window = open_admin_window();
    bool opened = false;
    ui::SettingsCentreOptions options;
    options.prompts = &m_prompts;
    // A failing lookup must cost no more than the permission definitions: the centre still opens,
    // with a warning in the log and no critical prompt.
    options.permission_definitions = []() -> std::vector<domain::PermissionDefinition> {
        throw std::runtime_error("catalogo ilegible");
    };
    options.run_dialog = [&](QDialog& dialog) {
        opened = true;
        // The option hands over a plain QDialog; the cast holds because open_appearance_dialog is
        // the call that brought it here.
        auto& centre = static_cast<ui::AppearanceDialog&>(dialog);
        EXPECT_EQ(centre.section_list()->count(), 5);
        return false;
    };
    // Declared after opened, which its dialog function writes to, so the bridge is destroyed
    // first.
    ui::SettingsCentreBridge bridge(ui::settings_centre_host(window), std::move(options));
    bridge.open_appearance_dialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 20000));
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("critical")).empty());
    const auto records = capture->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const diagnostics::LogRecord& record) {
        return record.level == diagnostics::LogLevel::WARNING &&
               record.message.starts_with("No se pudieron cargar las definiciones de permisos");
    }));
}

TEST_F(SettingsCentreBridgeTest, TheGearButtonOpensTheCentreWithTheStationGroupLentOnlyToDeviceManagers)
{
    // Builds the real kiosk page, whose settings group is what the centre borrows, and returns
    // null for the other pages. Autoload is off and the camera list is empty, so the test does not
    // depend on a device.
    m_real_page = [](ui::WorkspacePage page, const ui::WorkspacePageContext& context, QWidget* parent) -> ui::WorkspaceTab* {
        if (page != ui::WorkspacePage::Kiosk) {
            return nullptr;
        }
        ui::KioskTabOptions options;
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.list_cameras = [] { return std::vector<ui::KioskCamera>{}; };
        return new ui::KioskTab(context.services, context.user.user_id, parent, std::move(options));
    };
    create_user("lruiz", "SUPERVISOR", {{"manage_attendance_devices", false}});
    struct Case
    {
        const char* name;
        const char* username;
        const char* password;
        bool accept;
        int sections;
    };
    // The sixth section is the station group; a user without manage_attendance_devices gets 5.
    // Cancel and OK are both tried, because the group must go back to its page in either case.
    const Case cases[] = {{"device manager, Cancel", "admin", kAdminPassword, false, 6},
                          {"device manager, OK", "admin", kAdminPassword, true, 6},
                          {"without the device right", "lruiz", kUserPassword, true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window's own wiring: the gear reaches the bridge attached after the window was built.
        const ui::SettingsCentreHook hook;
        // The openers come from the hook because the bridge cannot exist yet: its host is made
        // from the window that these options are about to build.
        ui::MainWindowOptions window_options;
        window_options.prompts = &m_prompts;
        window_options.open_settings_centre = hook.settings_centre_opener();
        window_options.open_dev_clock = hook.dev_clock_opener();
        ui::MainWindow& window = open_window(sign_in(c.username, c.password), std::move(window_options));
        auto* kiosk = qobject_cast<ui::KioskTab*>(window.kiosk_tab());
        QGroupBox* group = kiosk != nullptr ? kiosk->advanced_settings_container() : nullptr;

        int opened = 0;
        int sections = 0;
        bool lent_and_shown = false;
        ui::SettingsCentreOptions options;
        options.prompts = &m_prompts;
        options.run_dialog = [&](QDialog& dialog) {
            auto& centre = static_cast<ui::AppearanceDialog&>(dialog);
            ++opened;
            sections = centre.section_list()->count();
            // isHidden asks whether the group itself was hidden, so it works although the dialog
            // is not shown here; isVisible would be false.
            lent_and_shown = group != nullptr && centre.isAncestorOf(group) && !group->isHidden();
            return c.accept;
        };
        (void)hook.attach(ui::settings_centre_host(window), std::move(options));

        window.top_bar()->gear_button()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 20000));
        EXPECT_EQ(sections, c.sections);
        // The dialog function has returned by now, and the group must be home without further
        // waiting.
        if (c.sections == 6) {
            ASSERT_NE(group, nullptr);
            EXPECT_TRUE(lent_and_shown);
            // Back home, hidden, whatever the result.
            EXPECT_TRUE(kiosk->isAncestorOf(group));
            EXPECT_TRUE(group->isHidden());
        } else if (group != nullptr) {
            EXPECT_TRUE(kiosk->isAncestorOf(group));
        }
        // Ends the window while this pass's locals, which the dialog function refers to, still
        // exist.
        close_window();
    }
    m_real_page = {};
}

TEST_F(SettingsCentreBridgeTest, BackupTimesReadOnlyHoursAndMinutes)
{
    struct Case
    {
        const char* text;
        QTime time;
    };
    // The hour needs two digits: 07 is 07:00 but 7 falls back to 23:00. Seconds are cut off,
    // blanks around the text are ignored, and unreadable text gives 23:00 as well.
    const Case cases[] = {{"7", QTime(23, 0)},
                          {"07", QTime(7, 0)},
                          {"07:30:45", QTime(7, 30)},
                          {" 18:05 ", QTime(18, 5)},
                          {"tarde", QTime(23, 0)},
                          {"", QTime(23, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ui::parse_backup_time(QString::fromUtf8(c.text)), c.time);
    }
}

TEST_F(SettingsCentreBridgeTest, ASecondManualCopyWhileOneRunsIsRefused)
{
    ui::MainWindow& window = open_admin_window();
    ui::SettingsCentreBridge& bridge = bridge_for(window);
    Gate gate;
    // Occupies the key that the bridge uses for a manual copy and holds it until the gate opens,
    // so the request below is sure to find a copy running.
    ASSERT_TRUE(window.task_scope().start(
        QStringLiteral("manual-backup"),
        QStringLiteral("backup"),
        [&gate](ui::TaskContext&) -> std::any {
            gate.wait();
            return {};
        },
        60000));
    std::optional<QString> failure;
    bridge.run_manual_backup(
        ui::BackupPagePayload{false, QStringLiteral("22:00"), 1440, QString(), false},
        [](QString) {},
        [&](const QString& message) { failure = message; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, 20000));
    EXPECT_EQ(failure, QStringLiteral("Ya hay una copia de seguridad en proceso"));
    // The page's settings were stored first.
    EXPECT_EQ(blocking([&] { return services().backups.get_settings().schedule_time; }), (domain::LocalTime{22, 0}));
    // The job refers to the gate on this stack, so it has to end before the test returns.
    gate.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_runner->is_running(QStringLiteral("manual-backup")); }, 20000));
}

TEST_F(SettingsCentreBridgeTest, AJobStartedFromTheOpenCentreIsAnsweredBeforeItCloses)
{
    // The centre's own loop stands in for exec(): a copy asked for from the open page must be answered meanwhile.
    ui::MainWindow& window = open_admin_window();
    // Set after the options are built, since the dialog function needs the bridge that is
    // constructed from those options.
    ui::SettingsCentreBridge* bridge = nullptr;
    bool opened = false;
    std::optional<QString> answer;
    ui::SettingsCentreOptions options;
    options.prompts = &m_prompts;
    options.run_dialog = [&](QDialog&) {
        opened = true;
        // Success and failure both land in answer; the prefix on the failure text tells them
        // apart.
        bridge->run_manual_backup(
            ui::BackupPagePayload{false, QStringLiteral("22:00"), 1440, QString(), false},
            [&](const QString& message) { answer = message; },
            [&](const QString& message) { answer = QStringLiteral("fallo: ") + message; });
        // Waits inside the dialog function: if answers were held back until the centre closes,
        // this would run into its 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
        return false;
    };
    bridge = new ui::SettingsCentreBridge(ui::settings_centre_host(window), std::move(options));
    bridge->open_appearance_dialog();
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened && answer.has_value(); }, 30000));
    // The reply tells that the copy has been queued, not that it is finished, hence the separate
    // wait for the job to end.
    EXPECT_EQ(answer, QStringLiteral("La copia se está generando en segundo plano."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_runner->is_running(QStringLiteral("manual-backup")); }, 20000));
}

TEST_F(SettingsCentreBridgeTest, ARestoreReplacesTheDatabaseOnlyOnceTheKioskWorkerHasEnded)
{
    ui::MainWindow& window = open_admin_window();
    // The copy is taken with the marker at Antes and the marker is then changed to Despues, so its
    // value shows whether the database was replaced.
    store_setting("restore_marker", "Antes");
    const std::filesystem::path copy = blocking([&] {
        return services().backups.create_backup(m_temp.path() / "copias", false, m_admin_id);
    });

    struct Case
    {
        const char* name;
        bool worker_ends;
        const char* stored_after;
    };
    const Case cases[] = {{"the worker ends", true, "Antes"}, {"the worker outlives the wait", false, "Despues"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each pass, because a completed restore puts Antes back.
        store_setting("restore_marker", "Despues");
        std::function<void()> worker_stopped;
        int stop_requests = 0;
        ui::SettingsCentreOptions options;
        options.prompts = &m_prompts;
        options.stop_kiosk_worker = [&](std::function<void()> stopped) {
            ++stop_requests;
            // A worker that never ends drops the call back.
            if (c.worker_ends) {
                // Keeps the callback, so the test decides when the worker counts as stopped.
                worker_stopped = std::move(stopped);
            }
        };
        ui::SettingsCentreBridge bridge(ui::settings_centre_host(window), std::move(options));
        std::optional<QString> message;
        std::optional<QString> job_failure;
        bool job_done = false;
        int progress = 0;
        // The handlers filter by key, as the runner's signals are not tied to one task. They have
        // no receiver object and refer to locals of this pass, which is why they are disconnected
        // by hand at its end.
        const auto progress_seen = QObject::connect(
            m_runner.get(), &ui::ManagedTaskRunner::task_progress, [&](const QString& key, const QString&, int value, const QString&) {
                if (key == QStringLiteral("backup-restore")) {
                    progress = value;
                }
            });
        const auto failure_seen = QObject::connect(
            m_runner.get(), &ui::ManagedTaskRunner::task_failed, [&](const QString& key, const QString&, const application::ErrorInfo& error) {
                if (key == QStringLiteral("backup-restore")) {
                    job_failure = QString::fromStdString(error.message);
                }
            });
        const auto finish_seen = QObject::connect(
            m_runner.get(), &ui::ManagedTaskRunner::task_finished, [&](const QString& key, const QString&) {
                job_done = job_done || key == QStringLiteral("backup-restore");
            });
        // The answers are queued first: the path of the copy and the confirmation are asked for
        // inside restore_backup.
        m_prompts.answer_text(QString::fromStdString(copy.string()));
        m_prompts.answer_question(QMessageBox::Yes);
        bridge.restore_backup([&](const std::optional<QString>& queued) { message = queued; },
                              [&](const QString& failure) { message = failure; });
        // Already set when the call returns, so it tells of a request accepted and not of a
        // restore completed.
        EXPECT_EQ(message, QStringLiteral("La copia se está validando y restaurando."));
        EXPECT_EQ(stop_requests, 1);
        if (c.worker_ends) {
            // The job has begun and waits: nothing is replaced while the worker may still write.
            ASSERT_TRUE(QTest::qWaitFor([&] { return progress == 5; }, 20000));
            EXPECT_FALSE(job_done);
            EXPECT_EQ(stored_setting("restore_marker"), "Despues");
            // Releases the waiting job; the marker may go back to Antes from here on.
            worker_stopped();
        }
        // A failed job finishes as well, so this wait serves both passes, and job_failure is set
        // by then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return job_done; }, 20000));
        if (c.worker_ends) {
            EXPECT_EQ(job_failure, std::nullopt);
        } else {
            EXPECT_EQ(job_failure,
                      QStringLiteral("No se pudo cerrar el lector QR; la copia no se restauró. Cierre el lector e "
                                     "intente de nuevo."));
        }
        EXPECT_EQ(stored_setting("restore_marker"), c.stored_after);
        QObject::disconnect(progress_seen);
        QObject::disconnect(failure_seen);
        QObject::disconnect(finish_seen);
    }
}

TEST_F(SettingsCentreBridgeTest, ProfileChangesReachTheCentralRecoveryFirstAndGuardTheOwnProfile)
{
    ui::MainWindow& window = open_admin_window();
    ui::SettingsCentreBridge& bridge = bridge_for(window);
    // Counted beforehand, because a creation that fails must leave no user behind.
    const std::size_t users = blocking([&] { return services().auth.list_users(true).size(); });

    ui::ProfileFormPayload payload;
    payload.username = QStringLiteral("nuevo");
    payload.full_name = QStringLiteral("Nuevo Perfil");
    payload.password = QStringLiteral("Clave-Segura 9");
    payload.recovery_email = QStringLiteral("nuevo@empresa.com");
    std::optional<QString> failure;
    bridge.create_profile(
        payload, [] {}, [&](const QString& message) { failure = message; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, 20000));
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_EQ(blocking([&] { return services().auth.list_users(true).size(); }), users);

    struct Refusal
    {
        const char* name;
        std::function<void(const ui::FailureReply&)> call;
        const char* message;
    };
    const Refusal refusals[] = {
        {"own deactivation",
         [&](const ui::FailureReply& failed) {
             ui::ProfileFormPayload own;
             own.id = m_admin_id;
             own.is_active = false;
             bridge.update_profile(
                 own, [] {}, failed);
         },
         "No puedes desactivar el perfil que esta en la sesion actual"},
        {"own retirement",
         [&](const ui::FailureReply& failed) {
             bridge.delete_profile(
                 m_admin_id, [] {}, failed);
         },
         "No puedes retirar tu propio acceso mientras la sesion esta en uso"},
        {"no id",
         [&](const ui::FailureReply& failed) {
             bridge.update_profile(
                 {}, [] {}, failed);
         },
         "Perfil invalido"},
    };
    // The answer must come within the call itself; there is no wait before the message is read.
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        QString message;
        refusal.call([&](const QString& text) { message = text; });
        EXPECT_EQ(message, QString::fromUtf8(refusal.message));
    }

    const std::int64_t oper = create_user("mgarcia", "OPERADOR");
    // Without the reset, the failure of the creation above would end the next wait at once.
    failure.reset();
    // The profile has no recovery email and none is passed along, so the change is refused
    // whatever the password.
    bridge.set_profile_password(
        oper, QStringLiteral("Clave-Segura 9"), QString(), [] {}, [&](const QString& message) { failure = message; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return failure.has_value(); }, 20000));
    EXPECT_EQ(failure, QStringLiteral("Este perfil necesita configurar primero un correo de recuperación."));
}

TEST_F(SettingsCentreBridgeTest, TheDevelopmentClockOpensOnlyInDevelopmentModeAndChangesOnlyOnApply)
{
    ui::MainWindow& window = open_admin_window();
    ui::SettingsCentreBridge& bridge = bridge_for(window);
    // Development mode is off in this session, so a note is shown in place of the dialog.
    bridge.open_dev_clock_dialog();
    const auto infos = m_prompts.prompts_of(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title + QLatin1Char('|') + infos[0].text,
              QStringLiteral("Reloj|El modo desarrollo esta desactivado en el login."));

    application::AppClock clock(true);
    clock.set_datetime(domain::make_date_time(2026, 3, 2, 8, 0, 0));
    // Paused so that time stands still and the later comparison with before is exact.
    clock.set_paused(true);
    const domain::LocalDateTime before = clock.local_now();
    {
        // The third argument supplies the system time, which makes the result of set_system_now
        // fixed.
        ui::DevClockDialog dialog(clock, nullptr, [] { return QDateTime(QDate(2030, 1, 1), QTime(12, 0, 0)); });
        EXPECT_EQ(dialog.editor()->dateTime(), QDateTime(QDate(2026, 3, 2), QTime(8, 0, 0)));
        EXPECT_TRUE(dialog.pause_box()->isChecked());
        dialog.set_system_now();
        EXPECT_EQ(dialog.editor()->dateTime(), QDateTime(QDate(2030, 1, 1), QTime(12, 0, 0)));
        dialog.reject();
    }
    // Moving the editor to 2030 changed the field alone; after reject the clock still reads 2026
    // and is still paused.
    EXPECT_EQ(clock.local_now(), before);
    EXPECT_TRUE(clock.is_paused());

    // Running again, so that the tick in the pause box has something to change.
    clock.set_paused(false);
    ui::DevClockDialog dialog(clock);
    dialog.editor()->setDateTime(QDateTime(QDate(2026, 7, 20), QTime(6, 30, 0)));
    dialog.pause_box()->setChecked(true);
    dialog.apply_and_accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(clock.is_paused());
    // A running clock stops a few microseconds after the time set.
    domain::LocalDateTime frozen = clock.local_now();
    frozen.microsecond = 0;
    EXPECT_EQ(frozen, domain::make_date_time(2026, 7, 20, 6, 30, 0));
    EXPECT_EQ(dialog.live_label()->text(), QStringLiteral("Hora actual interna: 2026-07-20 06:30:00 (Pausado)"));
}

} // namespace
} // namespace velmora::test
