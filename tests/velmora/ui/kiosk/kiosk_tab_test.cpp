/*
 * Drives the kiosk tab over a real container and a temporary SQLite database, and checks what it
 * launches, stores and shows. The station worker is replaced by shell scripts that append their
 * arguments to a log, so a test learns of a launch by reading that log while the event loop runs.
 * Prompts go to a recorder instead of the screen, and camera lists come from lambdas the tests
 * set. Without a task runner the tab loads and saves before the call returns; with one, tests wait
 * until the tab is no longer busy. A GUI thread guard is armed during each test, so the helpers
 * that reach the database directly lift it for their own scope.
 */
#include "velmora/ui/kiosk/kiosk_tab.h"

#include <array>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "gui_thread_guard.h"
#include "temp_dir.h"
#include "ui_recording_prompts.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/repositories/installation_identity_repository.h"
#include "velmora/support/atomic_file.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/kiosk/geofence_catalog.h"
#include "velmora/ui/kiosk/geofence_catalog_model.h"
#include "velmora/ui/kiosk/geofence_editor.h"
#include "velmora/ui/kiosk/geofence_form.h"
#include "velmora/ui/kiosk/geofence_map_panel.h"
#include "velmora/ui/kiosk/kiosk_phone_group.h"
#include "velmora/ui/kiosk/kiosk_station_group.h"

namespace velmora::ui {
namespace {

// Milliseconds allowed to one wait. It is a ceiling, since qWaitFor returns as soon as its
// condition holds, and it leaves ample room for the 1200 ms relaunch delay and the 2000 ms before
// a stubborn worker is killed.
constexpr int kWait = 20000;

/// A real container over a temporary database with its first administrator, and the kiosk tab over it; the
/// worker is a small script the test writes.
class KioskTabTest : public ::testing::Test
{
protected:
    // Builds the container in the body, when the temporary directory and the clock already exist
    // through their member initialisers. The guard is armed last, because creating the database
    // and the administrator blocks on this thread.
    KioskTabTest()
    {
        m_container = bootstrap::create_container("sqlite:///" + (m_temp.path() / "attendance.db").string(), m_clock);
        m_admin = m_container->auth_service->create_initial_admin("admin", "Ana María Ruiz", "Ruta-Segura-2024").id;
        m_gui_thread_guard.emplace();
    }
    // Takes things down in order of dependence: the tab first, as it uses the runner and the
    // services, then the guard, so that the shutdown and disposal below run unguarded. The runner
    // gets up to 5000 ms to end its jobs before the container they use is disposed; tests that
    // made no runner skip that step.
    ~KioskTabTest() override
    {
        m_tab.reset();
        m_gui_thread_guard.reset();
        if (m_runner) {
            (void)m_runner->shutdown(5000);
        }
        m_container->dispose();
    }

    /// A worker that logs each launch's arguments as one line, then runs `body`.
    QString worker(const std::string& body)
    {
        // The counter gives every script a new name, so a later case in the same test does not
        // overwrite a script that an earlier tab was started with.
        const auto path = m_temp.path() / ("worker-" + std::to_string(++m_workers) + ".sh");
        // The temporary stream closes at the end of this statement, before the script can be
        // started; a file still open for writing cannot be executed on Linux. The script appends,
        // so launches add up across workers of one test, and echo joins the arguments with single
        // spaces, which is the form the expected command lines take.
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << launches_path().string() << "'\n" << body << '\n';
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return QString::fromStdString(path.string());
    }
    std::filesystem::path launches_path() const
    {
        return m_temp.path() / "launches.log";
    }
    QStringList launches() const
    {
        // No log yet means that no worker has run, which counts as no launches. Each line ends in
        // a newline, so splitting leaves an empty last part; dropping it makes the list size equal
        // the number of launches.
        QFile file(QString::fromStdString(launches_path().string()));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Opens the tab with the recording prompts and keeps it in the fixture. A second call builds
    // the new tab before the old one is destroyed, and references to the old one must not be used
    // afterwards. The task runner is whatever the caller put in the options; without one the
    // stored values are already in the page when this returns.
    KioskTab& open_tab(KioskTabOptions options = {})
    {
        options.prompts = &m_prompts;
        m_tab = std::make_unique<KioskTab>(m_container->services(), m_admin, nullptr, std::move(options));
        return *m_tab;
    }
    // Seeds a setting as the administrator, past the tab. The exemption object lifts the guard
    // until the end of the scope, because this runs on the guarded thread.
    void store(const std::string& key, const std::string& value)
    {
        const test::AllowBlockingCalls seeding;
        (void)m_container->settings_service->set_str(key, value, m_admin);
    }
    // Reads a setting back from the service, not from the page. The fallback text makes a setting
    // that was not stored differ from one stored empty.
    std::string stored(const std::string& key) const
    {
        const test::AllowBlockingCalls checking;
        return m_container->settings_service->get_str(key, "<none>");
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the
    // container whose database lies in it. The prompts and the runner likewise come before the tab
    // that holds pointers to them.
    test::TempDir m_temp;
    std::shared_ptr<application::AppClock> m_clock = std::make_shared<application::AppClock>(false);
    std::unique_ptr<bootstrap::AppContainer> m_container;
    std::int64_t m_admin = 0;
    test::RecordingUiPrompts m_prompts;
    std::unique_ptr<ManagedTaskRunner> m_runner;
    std::unique_ptr<KioskTab> m_tab;
    int m_workers = 0;
    /// Armed once set up: the tab reaches the services only from jobs.
    std::optional<test::GuiThreadGuard> m_gui_thread_guard;
};

// Runs the launch through five settings of station, company, cameras and methods. Three must start
// the worker with an exact command line and two must be refused with one prompt, leaving the
// supervisor idle and the log empty.
TEST_F(KioskTabTest, ALaunchHandsTheWorkerItsStationAndModeOrRefusesWithTheReason)
{
    struct Case
    {
        const char* name;
        QString station;
        QString company;
        std::vector<KioskCamera> cameras;
        /// Android geofence, QR online, QR offline, then the iPhone PWA's.
        std::array<bool, 6> methods;
        // The expected command line after the worker switch. The {signal} mark is replaced by the
        // supervisor's own path at comparison time, because that file name holds 32 hexadecimal
        // digits that cannot be known here.
        QString arguments;
        // The prompt's kind and text joined by a colon; empty when the launch must succeed, and
        // that emptiness picks the branch below.
        QString refusal;
    };
    const std::array<bool, 6> defaults{true, false, true, true, false, true};
    // Display-only is expected when there is no camera or when no offline QR method is ticked.
    // With camera 2 and the default methods the flag is absent; with camera 2 and online QR alone
    // it is present though the index is still passed; with no camera the index is 0 and the flag
    // is present. A blank company becomes "Empresa", and " ab " is refused because two characters
    // remain once it is trimmed.
    const Case cases[] = {
        {"no camera", QStringLiteral("kiosk-principal-01"), QStringLiteral("  Panadería  "), {}, defaults,
         QStringLiteral("--station-id=kiosk-principal-01 --branch-id=principal --company-name=Panadería "
                        "--camera-index=0 --notify-path={signal} --display-only"),
         {}},
        {"camera and offline QR", QStringLiteral("abc"), QString(), {{QStringLiteral("Frontal"), 2}}, defaults,
         QStringLiteral("--station-id=abc --branch-id=principal --company-name=Empresa --camera-index=2 "
                        "--notify-path={signal}"),
         {}},
        {"camera but online QR only", QStringLiteral("abc"), QStringLiteral("X"), {{QStringLiteral("Frontal"), 2}},
         {false, true, false, false, true, false},
         QStringLiteral("--station-id=abc --branch-id=principal --company-name=X --camera-index=2 "
                        "--notify-path={signal} --display-only"),
         {}},
        {"two-character station", QStringLiteral(" ab "), QString(), {}, defaults, {},
         QStringLiteral("warning:Indique una sede y un ID de estacion valido.")},
        {"geofence methods only", QStringLiteral("abc"), QString(), {}, {true, false, false, true, false, false}, {},
         QStringLiteral("critical:Habilite QR online u offline para Android o iPhone PWA.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scripts append to one log, so a line left by the previous case would end the wait
        // below before this case's worker had run.
        std::filesystem::remove(launches_path());
        m_prompts.clear();
        KioskTabOptions options;
        options.worker_program = worker("exit 0");
        options.list_cameras = [cameras = c.cameras] { return cameras; };
        KioskTab& tab = open_tab(std::move(options));
        tab.station_edit()->setText(c.station);
        tab.company_edit()->setText(c.company);
        // Set after the tab is built, because building it without a runner has already loaded the
        // stored methods into these boxes and would overwrite earlier ticks.
        for (int i = 0; i < 6; ++i) {
            tab.phone_group()->method_box(i)->setChecked(c.methods[static_cast<std::size_t>(i)]);
        }
        tab.open_kiosk();
        if (!c.refusal.isEmpty()) {
            ASSERT_EQ(m_prompts.prompts().size(), 1U);
            EXPECT_EQ(m_prompts.prompts()[0].kind + ":" + m_prompts.prompts()[0].text, c.refusal);
            EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Estacion QR"));
            EXPECT_FALSE(tab.supervisor().running());
            EXPECT_EQ(tab.supervisor().state(), KioskWorkerSupervisor::State::Idle);
            EXPECT_TRUE(launches().isEmpty());
            continue;
        }
        // The process starts asynchronously, so the log is polled while the event loop turns. The
        // command line is compared only once the script has written it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !launches().isEmpty(); }, kWait));
        const QString signal = tab.supervisor().notify_path();
        EXPECT_TRUE(QFileInfo(signal).fileName().contains(
            QRegularExpression(QStringLiteral("^kiosk-attendance-[0-9a-f]{32}\\.signal$"))));
        EXPECT_TRUE(signal.contains(QStringLiteral("/runtime/")));
        EXPECT_EQ(launches(), QStringList{QStringLiteral("--qr-kiosk-worker ") +
                                          QString(c.arguments).replace(QStringLiteral("{signal}"), signal)});
        EXPECT_TRUE(m_prompts.prompts().empty());
        // The end of the process has to be handled before the checks on the button and the restart
        // timer mean anything; while it still runs, an inactive timer would prove nothing about
        // relaunching.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.supervisor().running(); }, kWait));
        EXPECT_EQ(tab.kiosk_button()->text(), QStringLiteral("  Escanear marcaciones QR"));
        EXPECT_FALSE(tab.supervisor().restart_timer().isActive()) << "a clean exit is not relaunched";
    }
}

TEST_F(KioskTabTest, TheCameraListNamesUnnamedCamerasAndKeepsTheChosenOneAcrossReloads)
{
    // The lambda below holds this list by reference, so changing the vector stands for plugging
    // and unplugging cameras between two listings.
    std::vector<KioskCamera> cameras{{QStringLiteral(" Frontal "), 0}, {QString(), 3}, {QStringLiteral("USB"), 4}};
    KioskTabOptions options;
    options.list_cameras = [&cameras] { return cameras; };
    // Points the map at a local port, so that the test does not depend on a public tile server.
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    QComboBox* combo = tab.camera_combo();
    tab.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->count() == 3; }, kWait));
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(combo->itemText(0), QStringLiteral("Frontal"));
    // An unnamed camera is numbered by its place in the list, not by its device index: it is the
    // second entry, so it reads 2 although its index is 3. The name before it shows that
    // surrounding blanks are trimmed.
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Cámara disponible 2"));
    EXPECT_EQ(combo->currentIndex(), 0) << "the first when nothing was chosen";
    EXPECT_EQ(tab.station_group()->current_camera_index(), 0);

    // The chosen camera stays chosen where it moved to; of two with its name, the later one.
    combo->setCurrentIndex(2);
    // The choice is matched by name, as its old index 4 no longer exists. "USB" now stands at rows
    // 0 and 2, so row 2 is expected, and with it device index 7.
    cameras = {{QStringLiteral("USB"), 6}, {QStringLiteral("Frontal"), 0}, {QStringLiteral("USB"), 7}};
    tab.load_available_cameras();
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(tab.station_group()->current_camera_index(), 7);

    // Without cameras the one entry says so, carries no index and cannot be chosen.
    cameras.clear();
    // The button is looked up by its label and clicked, so this last reload takes the user's path
    // instead of calling the loading method directly. The entry count is read straight after the
    // click, so the listing has to be finished by then.
    QPushButton* refresh = nullptr;
    for (QPushButton* button : tab.station_group()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Actualizar")) {
            refresh = button;
        }
    }
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    ASSERT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("No se detectaron cámaras"));
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(tab.station_group()->current_camera_index(), std::nullopt);
}

// Listing the computer's cameras loads Qt's camera backend: the page's first show lists them in a later turn of
// the event loop, once the backend was prepared in a job, off the UI thread.
TEST_F(KioskTabTest, TheFirstShowListsTheCamerasOnceTheirBackendIsPreparedOffTheUiThread)
{
    m_runner = std::make_unique<ManagedTaskRunner>();
    KioskTabOptions options;
    // Turns off loading at construction, so that the first show is what starts the work, as this
    // test needs.
    options.autoload = false;
    options.task_runner = m_runner.get();
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    // Atomic because the preparation job writes them on its own thread while the test reads them
    // here. The listing counters further down are plain variables, since cameras are listed in a
    // turn of this thread's event loop.
    std::atomic<bool> prepared{false};
    std::atomic<bool> prepared_off_ui_thread{false};
    const std::thread::id ui_thread = std::this_thread::get_id();
    options.prepare_cameras = [&] {
        prepared_off_ui_thread = std::this_thread::get_id() != ui_thread;
        prepared = true;
    };
    int lists = 0;
    bool listed_before_prepared = false;
    options.list_cameras = [&] {
        ++lists;
        // Once set, the flag stays set: a single listing that ran too early is still reported even
        // if later listings came after the preparation.
        listed_before_prepared = listed_before_prepared || !prepared;
        return std::vector<KioskCamera>{{QStringLiteral("Frontal"), 0}};
    };
    KioskTab& tab = open_tab(std::move(options));
    EXPECT_EQ(lists, 0) << "building the page lists nothing";

    // The call returns without the test turning the event loop, so a count still at 0 shows that
    // the listing was put off and does not delay the page's appearance.
    tab.show();
    EXPECT_EQ(lists, 0) << "the turn that shows the page lists nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists == 1 && !tab.busy(); }, kWait));
    EXPECT_TRUE(prepared_off_ui_thread);
    EXPECT_FALSE(listed_before_prepared);
    EXPECT_EQ(tab.camera_combo()->itemText(0), QStringLiteral("Frontal"));
    EXPECT_EQ(tab.station_group()->current_camera_index(), 0);

    // Shown again, the page lists them at once, as before.
    tab.hide();
    // The count is compared with no wait in between, so the second listing has to happen inside
    // the show itself; the backend is prepared by now and nothing needs deferring.
    tab.show();
    EXPECT_EQ(lists, 2);
}

// Covers the time between building the page and reading the stored methods. The button has to be
// disabled then, as a click would be judged against boxes that do not yet hold the stored values.
TEST_F(KioskTabTest, TheStationButtonWaitsForTheStoredMethodsSoAnEarlyClickIsNotRefused)
{
    m_runner = std::make_unique<ManagedTaskRunner>();
    KioskTabOptions options;
    // As the main window builds the page: loaded in jobs when first shown.
    options.autoload = false;
    options.task_runner = m_runner.get();
    options.worker_program = worker("exit 0");
    options.list_cameras = [] { return std::vector<KioskCamera>{{QStringLiteral("Frontal"), 0}}; };
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    // Until the stored methods are read every box is unticked and a launch would be refused.
    EXPECT_FALSE(tab.kiosk_button()->isEnabled());
    // Qt ignores a click on a disabled button, so neither a refusal nor a launch may follow.
    tab.kiosk_button()->click();
    EXPECT_TRUE(m_prompts.prompts().empty());

    tab.refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    EXPECT_TRUE(tab.phone_group()->method_box(2)->isChecked()) << "the stored default has offline QR on Android";
    EXPECT_TRUE(tab.kiosk_button()->isEnabled());
    tab.kiosk_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !launches().isEmpty(); }, kWait));
    EXPECT_TRUE(m_prompts.prompts().empty());
    // With a camera listed and offline QR stored for Android the station can scan, so the absence
    // of this flag shows that the launch used the loaded methods.
    EXPECT_FALSE(launches().front().contains(QStringLiteral("--display-only")));
}

// The main window shows the page and announces it to be refreshed at once: the first load is not read twice.
TEST_F(KioskTabTest, TheFirstShowReadsEachStoredValueOnce)
{
    m_runner = std::make_unique<ManagedTaskRunner>();
    KioskTabOptions options;
    options.autoload = false;
    options.task_runner = m_runner.get();
    int camera_lists = 0;
    options.list_cameras = [&camera_lists] {
        ++camera_lists;
        return std::vector<KioskCamera>{{QStringLiteral("Frontal"), 0}};
    };
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    std::map<QString, int> started;
    // Connected before the tab is opened, so that jobs started while it is being built are counted
    // too.
    QObject::connect(m_runner.get(), &ManagedTaskRunner::task_started, [&started](const QString& key, const QString&) {
        // "kiosk-<kind>-<generation>": counted by kind.
        ++started[key.left(key.lastIndexOf(QLatin1Char('-')))];
    });
    KioskTab& tab = open_tab(std::move(options));

    // Both calls are made in the same turn, before any job result can be delivered to this thread.
    // The refresh therefore arrives while the first load is pending and has to be absorbed by it.
    tab.show();
    tab.refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));

    EXPECT_EQ(camera_lists, 1);
    // Without this check the loop below would pass on an empty map, that is, if no job had been
    // started.
    ASSERT_FALSE(started.empty());
    for (const auto& [kind, count] : started) {
        SCOPED_TRACE(kind.toStdString());
        EXPECT_EQ(count, 1);
    }
    EXPECT_EQ(started.count(QStringLiteral("kiosk-initial")), 1U);
    EXPECT_EQ(started.count(QStringLiteral("kiosk-methods")), 1U);

    // A change announced later reads again.
    tab.refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    EXPECT_EQ(started[QStringLiteral("kiosk-methods")], 2);
}

// Lent into a host taller than it needs, the settings keep their own heights and leave the rest below them.
TEST_F(KioskTabTest, LentStationSettingsKeepTheirNaturalHeightInATallHost)
{
    KioskTabOptions options;
    options.list_cameras = [] { return std::vector<KioskCamera>{}; };
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    // The host lives on the stack and destroys its children, so the borrowed settings must be
    // handed back before the end of the test.
    QWidget host;
    auto* host_layout = new QVBoxLayout(&host);
    QWidget* settings = tab.station_settings_widget();
    host_layout->addWidget(settings);
    // Far taller than the settings need. A layout that spread the spare height would stretch the
    // groups, which the height check below would catch; the 4 pixels there are tolerance.
    host.resize(900, 2500);
    host.show();
    QApplication::processEvents();
    for (QGroupBox* group : settings->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->title().toStdString());
        EXPECT_LE(group->height(), group->sizeHint().height() + 4);
    }
    tab.restore_station_settings_widget();
}

// The settings centre's dialog may be destroyed with the group still lent (its children go with it): the page then
// hides, restores and shuts down without reaching the group it no longer has.
TEST_F(KioskTabTest, AGroupDestroyedWhileLentIsNotReachedAgain)
{
    KioskTabOptions options;
    options.list_cameras = [] { return std::vector<KioskCamera>{}; };
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    {
        // The inner scope ends the host's life while it still owns the group. From then on the tab
        // has to answer with null pointers, and the restore, hide and shutdown that follow have to
        // cope with that.
        QWidget host;
        (new QVBoxLayout(&host))->addWidget(tab.station_settings_widget());
        host.show();
        QApplication::processEvents();
    }
    EXPECT_EQ(tab.station_group(), nullptr);
    EXPECT_EQ(tab.advanced_settings_container(), nullptr);
    tab.restore_station_settings_widget();
    tab.hide();
    tab.shutdown();
}

// Borrows the group before the tab was shown and tries the three saves before the load is done.
// Each must warn and store nothing; once the load has finished, the boxes must show the seeded
// values and a save must write those same values back.
TEST_F(KioskTabTest, TheGroupLentBeforeTheTabWasShownShowsTheStoredValuesAndSavesOnlyOnceRead)
{
    // These values differ from what a fresh page shows, so a save that wrote the page's defaults
    // over them would be noticed. The company name, for instance, would otherwise read "Empresa".
    store("company_display_name", "Andina S.A.S.");
    store("mobile_allowed_event_types_json", R"(["BREAK_END","BREAK_START","CLOCK_IN","CLOCK_OUT"])");
    store("mobile_android_marking_methods_json", R"(["QR_ONLINE"])");
    store("mobile_pwa_marking_methods_json", R"(["GEOFENCE_ONLINE"])");
    store("mobile_cloud_queue_enabled", "1");
    m_runner = std::make_unique<ManagedTaskRunner>();
    KioskTabOptions options;
    // As the main window builds the page; the settings centre borrows its group before it is ever shown.
    options.autoload = false;
    options.task_runner = m_runner.get();
    options.list_cameras = [] { return std::vector<KioskCamera>{}; };
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    (void)tab.station_settings_widget();

    // Until the stored values are read, a save would store the page's defaults in their place.
    struct Save
    {
        const char* name;
        // A pointer to the tab's save method, so that the same check runs over the three saves.
        void (KioskTab::*save)();
        const char* title;
    };
    const Save saves[] = {{"company name", &KioskTab::save_company_name, "Nombre de empresa"},
                          {"event types", &KioskTab::save_mobile_event_options, "Opciones móviles"},
                          {"methods", &KioskTab::save_mobile_marking_methods, "Metodos moviles"}};
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        m_prompts.clear();
        (tab.*save.save)();
        const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].title, QString::fromUtf8(save.title));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    // The early saves ran before the load finished, so the seeded values must have survived both
    // the refused saves and the load itself.
    EXPECT_EQ(stored("company_display_name"), "Andina S.A.S.");
    EXPECT_EQ(stored("mobile_android_marking_methods_json"), R"(["QR_ONLINE"])");
    EXPECT_EQ(stored("mobile_allowed_event_types_json"), R"(["BREAK_END","BREAK_START","CLOCK_IN","CLOCK_OUT"])");

    EXPECT_EQ(tab.company_edit()->text(), QStringLiteral("Andina S.A.S."));
    // The reference code comes from the company name: capitals, with blanks and punctuation
    // dropped, so "Andina S.A.S." gives ANDINASAS after the prefix.
    EXPECT_EQ(tab.phone_group()->client_code_edit()->text(), QStringLiteral("LOCAL-ANDINASAS"));
    // The stored events hold both break codes and neither lunch code, so the middle box is ticked
    // and the first is not.
    const bool events[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tab.phone_group()->event_box(i)->isChecked(), events[i]) << i;
    }
    // Boxes 0 to 2 are Android's and 3 to 5 the iPhone PWA's, in the order geofence, online QR,
    // offline QR. Android's stored online QR is thus box 1 and the PWA's stored geofence box 3.
    const bool methods[] = {false, true, false, true, false, false};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tab.phone_group()->method_box(i)->isChecked(), methods[i]) << i;
    }
    EXPECT_TRUE(tab.phone_group()->cloud_queue_on()->isChecked());

    // Once read, a save stores what the group shows.
    m_prompts.clear();
    tab.save_mobile_marking_methods();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("warning")).empty());
    EXPECT_EQ(stored("mobile_android_marking_methods_json"), R"(["QR_ONLINE"])");
    EXPECT_EQ(stored("mobile_pwa_marking_methods_json"), R"(["GEOFENCE_ONLINE"])");
    EXPECT_EQ(stored("mobile_cloud_queue_enabled"), "1");
}

// The script fails at once on every start. The first launch is followed by one relaunch and, when
// that fails too, by a warning, so the log holds two lines; a new launch by the user adds two more
// and brings a second warning.
TEST_F(KioskTabTest, ACrashIsRelaunchedOnceThenTheUserIsToldAndANewLaunchStartsAfresh)
{
    KioskTabOptions options;
    options.worker_program = worker("exit 1");
    KioskTab& tab = open_tab(std::move(options));
    EXPECT_EQ(tab.supervisor().restart_timer().interval(), 1200);
    EXPECT_TRUE(tab.supervisor().restart_timer().isSingleShot());

    tab.open_kiosk();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of(QStringLiteral("warning")).empty(); }, kWait));
    EXPECT_EQ(launches().size(), 2);
    const auto warning = m_prompts.prompts_of(QStringLiteral("warning")).front();
    EXPECT_EQ(warning.title, QStringLiteral("Cámara reiniciada sin éxito"));
    EXPECT_TRUE(warning.text.startsWith(QStringLiteral("El controlador de la cámara cerró dos veces")));
    EXPECT_FALSE(tab.supervisor().restart_timer().isActive()) << "nothing is relaunched after the warning";
    EXPECT_EQ(launches().size(), 2);
    EXPECT_EQ(tab.kiosk_button()->text(), QStringLiteral("  Escanear marcaciones QR"));
    EXPECT_TRUE(tab.kiosk_button()->isEnabled());

    tab.open_kiosk();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.prompts_of(QStringLiteral("warning")).size() == 2; }, kWait));
    EXPECT_EQ(launches().size(), 4) << "the next launch has its own relaunch";
}

// The worker ends with code 2 after writing its usage and an error to the error stream. The
// warning must quote the text after "error: " and not mention the camera, and there is no
// relaunch, since the same command line would be refused again.
TEST_F(KioskTabTest, AWorkerThatRefusesItsCommandLineIsNotBlamedOnTheCamera)
{
    KioskTabOptions options;
    options.worker_program = worker("echo 'uso: velmora --qr-kiosk-worker ...' >&2\n"
                                    "echo 'velmora --qr-kiosk-worker: error: --station-id requiere un valor' >&2\n"
                                    "exit 2");
    KioskTab& tab = open_tab(std::move(options));
    tab.open_kiosk();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of(QStringLiteral("warning")).empty(); }, kWait));
    const auto warning = m_prompts.prompts_of(QStringLiteral("warning")).front();
    EXPECT_EQ(warning.title, QStringLiteral("Lector QR"));
    EXPECT_TRUE(warning.text.contains(QStringLiteral("(--station-id requiere un valor)"))) << warning.text.toStdString();
    EXPECT_FALSE(warning.text.contains(QStringLiteral("cámara"), Qt::CaseInsensitive));
    EXPECT_EQ(launches().size(), 1);
    EXPECT_FALSE(tab.supervisor().restart_timer().isActive());
    EXPECT_EQ(tab.kiosk_button()->text(), QStringLiteral("  Escanear marcaciones QR"));
}

// Follows one worker through its whole life: the ready token arriving in two pieces, a second open
// while it runs, notifications through the signal file, and a shutdown the worker resists.
TEST_F(KioskTabTest, AReadyTokenSplitAcrossReadsOpensTheStationAndShutdownEndsAStubbornWorker)
{
    KioskTabOptions options;
    // The worker ignores terminate, so only the kill after 2000 ms ends it.
    options.worker_program = worker("trap '' TERM\nprintf 'starting VANTOREL_KI'\nsleep 1\nprintf 'OSK_READY\\n'\n"
                                    "while true; do sleep 0.1; done");
    int changes = 0;
    options.on_attendance_changed = [&changes] { ++changes; };
    KioskTab& tab = open_tab(std::move(options));
    tab.open_kiosk();
    // The first half of the token does not count as ready. The button stays disabled from the
    // launch until the output read so far contains the whole token, about a second later.
    EXPECT_FALSE(tab.kiosk_button()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.kiosk_button()->text() == QStringLiteral("  Lector QR abierto"); },
                                kWait));
    EXPECT_TRUE(tab.kiosk_button()->isEnabled());

    m_prompts.clear();
    tab.open_kiosk();
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].text, QStringLiteral("El lector QR ya está abierto en una ventana independiente."));
    EXPECT_EQ(launches().size(), 1);

    // Two contents between polls make one call; the same content read again makes none.
    const std::filesystem::path signal = tab.supervisor().notify_path().toStdString();
    // Stopping the poll leaves the calls to consume_notification in the test's hands; a timer tick
    // in between could otherwise read one of the two contents by itself and change the number of
    // calls.
    tab.supervisor().notification_timer().stop();
    support::write_file_atomically(signal, "1");
    tab.supervisor().consume_notification();
    support::write_file_atomically(signal, "2");
    tab.supervisor().consume_notification();
    // Both contents were consumed before the event loop turned, and the change callback runs in a
    // later turn, so the two reads are merged into a single call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, kWait));
    tab.supervisor().consume_notification();
    // Gives a deferred callback the chance to run, so that the unchanged count really shows that
    // reading the same content again scheduled nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);

    // Read before the shutdown, because QProcess reports 0 once the process has ended. The check
    // for a positive value also matters for the call to kill further down, where 0 would address
    // the test's own process group.
    const qint64 pid = tab.supervisor().process().processId();
    ASSERT_GT(pid, 0);
    // Leaves an unread change behind, so that the check after the shutdown covers a notification
    // that was still waiting.
    support::write_file_atomically(signal, "3");
    tab.shutdown();
    // Signal 0 sends nothing and merely tests whether the process exists. An ended child that was
    // not yet reaped would still count as existing, so the shutdown has to wait for the end before
    // it returns.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the worker is gone";
    EXPECT_FALSE(std::filesystem::exists(signal));
    EXPECT_FALSE(tab.supervisor().notification_timer().isActive());
    tab.supervisor().consume_notification();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1) << "nothing is called after shutdown";
    // The destructor of the fixture follows a shutdown too, so a repeated call has to be harmless.
    tab.shutdown();
    EXPECT_EQ(tab.kiosk_button()->text(), QStringLiteral("  Lector QR abierto")) << "the closed tab keeps its state";
}

// Stops an open worker on request, once for a script that obeys terminate and once for one that
// ignores it. In both cases the callbacks come after the process is gone, with neither a relaunch
// nor a warning.
TEST_F(KioskTabTest, StoppingTheWorkerEndsItWithoutARelaunchAndKillsAStubbornOne)
{
    struct Case
    {
        const char* name;
        const char* body;
    };
    // In the second script the trap comes before the ready token, so terminate is already ignored
    // by the time the test sees the station open.
    const Case cases[] = {
        {"ends on terminate", "echo VANTOREL_KIOSK_READY\nwhile true; do sleep 0.1; done"},
        {"ignores terminate", "trap '' TERM\necho VANTOREL_KIOSK_READY\nwhile true; do sleep 0.1; done"},
    };
    // The log is not removed between the cases, so the expected number of launches grows by one
    // with each.
    int expected_launches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KioskTabOptions options;
        options.worker_program = worker(c.body);
        KioskTab& tab = open_tab(std::move(options));
        tab.open_kiosk();
        ++expected_launches;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tab.supervisor().state() == KioskWorkerSupervisor::State::Open; }, kWait));
        const qint64 pid = tab.supervisor().process().processId();

        int stopped = 0;
        // Two requests for the same end: both callbacks must be kept and called, rather than the
        // second replacing the first or being dropped.
        tab.stop_kiosk_worker([&stopped] { ++stopped; });
        tab.stop_kiosk_worker([&stopped] { ++stopped; });
        EXPECT_EQ(stopped, 0) << "the call back waits for the end";
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped == 2; }, kWait));
        EXPECT_FALSE(tab.supervisor().running());
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the worker is gone";
        EXPECT_FALSE(tab.supervisor().restart_timer().isActive()) << "an end on request is not relaunched";
        EXPECT_EQ(tab.kiosk_button()->text(), QStringLiteral("  Escanear marcaciones QR"));
        EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("warning")).empty());
        EXPECT_EQ(launches().size(), expected_launches);

        // Nothing runs: answered at once.
        tab.stop_kiosk_worker([&stopped] { ++stopped; });
        // No wait comes before this check, so with no worker running the callback is made within
        // the call itself. Callers have to expect both an immediate and a later answer.
        EXPECT_EQ(stopped, 3);
    }
}

// Loads odd but tolerated stored values, checks both the boxes and the policy held by the
// attendance service, then saves and checks that the stored form is tidy again.
TEST_F(KioskTabTest, PhoneOptionsLoadAsStoredPushTheStoredCodesAndSaveSorted)
{
    // Half of the lunch pair. The service allows the stored code and adds clocking in and out,
    // while the lunch box stays unticked because its end code is absent.
    store("mobile_allowed_event_types_json", R"(["LUNCH_START"])");
    // Blanks and lower case are accepted in a stored method, so this entry counts as QR_ONLINE.
    store("mobile_android_marking_methods_json", R"([" qr_online ","GEOFENCE_ONLINE"])");
    // Text that cannot be parsed falls back to the defaults, geofence and offline QR, which are
    // boxes 3 and 5 in the expectation below.
    store("mobile_pwa_marking_methods_json", "not json");
    store("mobile_cloud_queue_enabled", "2");
    KioskTab& tab = open_tab();
    auto& hybrid = *m_container->hybrid_attendance_service;

    EXPECT_FALSE(tab.phone_group()->event_box(0)->isChecked());
    EXPECT_EQ(hybrid.get_mobile_allowed_event_types(),
              (std::set<std::string>{"CLOCK_IN", "CLOCK_OUT", "LUNCH_START"}));
    const bool expected_methods[] = {true, true, false, true, false, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tab.phone_group()->method_box(i)->isChecked(), expected_methods[i]) << i;
    }
    EXPECT_EQ(hybrid.get_mobile_allowed_methods("ANDROID"), (std::set<std::string>{"GEOFENCE_ONLINE", "QR_ONLINE"}));
    EXPECT_TRUE(tab.phone_group()->cloud_queue_on()->isChecked());

    tab.phone_group()->event_box(0)->setChecked(true);
    tab.save_mobile_event_options();
    // One box stands for both lunch codes, and the list is written in alphabetical order with the
    // two clock codes included.
    EXPECT_EQ(stored("mobile_allowed_event_types_json"), R"(["CLOCK_IN","CLOCK_OUT","LUNCH_END","LUNCH_START"])");
    tab.phone_group()->method_box(0)->setChecked(false);
    tab.phone_group()->method_box(1)->setChecked(false);
    tab.save_mobile_marking_methods();
    // With its boxes unticked Android is stored as an empty list, which means that no method is
    // allowed; it must not be taken for an absent value and replaced by the defaults.
    EXPECT_EQ(stored("mobile_android_marking_methods_json"), "[]");
    EXPECT_EQ(stored("mobile_pwa_marking_methods_json"), R"(["GEOFENCE_ONLINE","QR_OFFLINE"])");
    // The seeded "2" was read as on, and saving writes it back in its normal form.
    EXPECT_EQ(stored("mobile_cloud_queue_enabled"), "1");
    EXPECT_TRUE(hybrid.get_mobile_allowed_methods("ANDROID").empty());
    const auto boxes = m_prompts.prompts_of(QStringLiteral("information"));
    ASSERT_EQ(boxes.size(), 2U);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Opciones móviles"));
    EXPECT_EQ(boxes[1].title, QStringLiteral("Metodos moviles"));
}

// Makes the database refuse one of the settings written by a methods save. The others must not be
// kept either, so the save has to be all or nothing, and the service must go on enforcing the old
// policy.
TEST_F(KioskTabTest, ARefusedMethodsSaveStoresNoneOfItsSettingsAndChangesNoCheck)
{
    store("mobile_android_marking_methods_json", R"(["QR_ONLINE"])");
    KioskTab& tab = open_tab();
    auto& hybrid = *m_container->hybrid_attendance_service;
    {
        const test::AllowBlockingCalls refusing;
        // The trigger aborts the insert of the PWA methods alone. The Android methods and the
        // cloud queue setting could be written without trouble, which is why their unchanged
        // values below show that the whole save was undone.
        m_container->internals().database->session_factory().write([](persistence::Session& session) {
            session.execute_script("CREATE TRIGGER refuse_pwa BEFORE INSERT ON app_settings WHEN NEW.key = "
                                   "'mobile_pwa_marking_methods_json' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        });
    }

    // Adds geofence to Android's stored online QR and turns the queue on, so a partial save would
    // show in either setting.
    tab.phone_group()->method_box(0)->setChecked(true);
    tab.phone_group()->cloud_queue_on()->setChecked(true);
    tab.save_mobile_marking_methods();

    EXPECT_EQ(stored("mobile_android_marking_methods_json"), R"(["QR_ONLINE"])");
    EXPECT_EQ(stored("mobile_cloud_queue_enabled"), "0");
    {
        // The trigger changed the schema, which a restore would too: the store reads the stored policy again.
        const test::AllowBlockingCalls reading;
        EXPECT_EQ(hybrid.get_mobile_allowed_methods("ANDROID"), (std::set<std::string>{"QR_ONLINE"}));
    }
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("information")).empty());
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1U);
}

// Follows the company name from typing to storage, then the reference codes as the installation
// and the central link gain an identity. The code begins as one made from the name and later
// changes to one made from the installation's identifier.
TEST_F(KioskTabTest, TheCompanyNameIsNormalisedAndTheReferenceCodesFollowTheIdentity)
{
    std::vector<QString> names;
    KioskTabOptions options;
    options.on_company_name_changed = [&names](const QString& name) { names.push_back(name); };
    KioskTab& tab = open_tab(std::move(options));
    EXPECT_EQ(tab.company_edit()->text(), QStringLiteral("Empresa"));
    EXPECT_EQ(tab.phone_group()->client_code_edit()->text(), QStringLiteral("LOCAL-EMPRESA"));
    tab.company_edit()->setText(QStringLiteral("Compañía Andina S.A.S."));
    // Updated while typing, with no save. Letters outside A to Z are dropped, not converted, and
    // the rest is cut to ten characters: COMPAA followed by ANDI.
    EXPECT_EQ(tab.phone_group()->client_code_edit()->text(), QStringLiteral("LOCAL-COMPAAANDI"));

    tab.company_edit()->setText(QStringLiteral("x"));
    tab.save_company_name();
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("warning")).at(0).text,
              QStringLiteral("Escriba un nombre de empresa de al menos 2 caracteres."));
    tab.company_edit()->setText(QStringLiteral("  Mi   Empresa "));
    tab.save_company_name();
    EXPECT_EQ(stored("company_display_name"), "Mi Empresa");
    // One call, with the normalised name: the refused one-letter save and the earlier typing must
    // not have reported anything.
    EXPECT_EQ(names, std::vector<QString>{QStringLiteral("Mi Empresa")});
    EXPECT_EQ(tab.company_edit()->text(), QStringLiteral("Mi Empresa"));
    EXPECT_EQ(tab.phone_group()->mobile_company_code_status()->text(),
              QStringLiteral("Pendiente: defina el ID en Clientes dentro de la Central."));

    test::blocking([&] {
        m_container->internals().repositories.installation->create_installation(
            "3f2a9c1e-77b4-4c0e-9d2a-0b1c2d3e4f50", "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n");
        m_container->channel_secret_store->save({"https://127.0.0.1:9", std::string(32, 't'), false, std::nullopt,
                                                 std::string(" EMP-42 "), std::nullopt});
    });
    tab.refresh_data();
    // The first ten hexadecimal digits of the installation's identifier, without the hyphen and in
    // capitals: 3f2a9c1e and 77. This takes the place of the code made from the company name.
    EXPECT_EQ(tab.phone_group()->client_code_edit()->text(), QStringLiteral("CLI-3F2A9C1E77"));
    // The company code was saved with blanks around it and is shown trimmed; having one also moves
    // the status from pending to synchronised.
    EXPECT_EQ(tab.phone_group()->mobile_company_code_edit()->text(), QStringLiteral("EMP-42"));
    EXPECT_EQ(tab.phone_group()->mobile_company_code_status()->text(),
              QStringLiteral("Definido por la Central y sincronizado correctamente."));
}

// Walks the geofence editor through its life: empty catalogue, three saves, a refused duplicate,
// an edit under the same title and a save the central link cannot confirm. Saves run as jobs here,
// so each step waits until the tab is idle before it looks at the result.
TEST_F(KioskTabTest, TheCatalogueStoresGeofencesUnderCodesFromTheirTitlesAndRefusesRepeatedNames)
{
    m_runner = std::make_unique<ManagedTaskRunner>();
    KioskTabOptions options;
    options.task_runner = m_runner.get();
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    GeofenceEditor& editor = *tab.geofence_editor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    EXPECT_TRUE(editor.creating_new_geofence());
    EXPECT_EQ(tab.branch_edit()->text(), QStringLiteral("principal"));
    // The editor already starts on a new geofence, so there is nothing for this button to do yet.
    EXPECT_FALSE(editor.new_geofence_button()->isEnabled());
    EXPECT_EQ(editor.save_geofence_button()->text(), QStringLiteral("Guardar nueva geocerca"));
    EXPECT_EQ(editor.form()->status_label()->text(),
              QStringLiteral("Nueva ubicación: escriba un nombre y seleccione el punto en el mapa."));
    EXPECT_FALSE(editor.map()->has_geofence());
    // The empty catalogue says what fills it until it has rows.
    const auto* empty_note = tab.findChild<QLabel*>(QStringLiteral("geofenceCatalogEmptyNote"));
    ASSERT_NE(empty_note, nullptr);
    // The tab is not shown in this test, so isVisible would be false in any case; isVisibleTo
    // tells whether the note would appear if the tab were.
    EXPECT_TRUE(empty_note->isVisibleTo(&tab));
    EXPECT_TRUE(empty_note->text().contains(QStringLiteral("Guardar nueva geocerca")));

    // Fills a new form, saves it and waits for the job. Prompts are cleared first, so the counts
    // after a call belong to that save alone, and the coordinates stay the same because the names
    // are what is being tested.
    const auto save = [&](const QString& title, const QString& address, const QString& city) {
        m_prompts.clear();
        editor.start_new_geofence();
        editor.form()->title_edit()->setText(title);
        editor.form()->address_edit()->setText(address);
        editor.form()->city_edit()->setText(city);
        editor.form()->latitude_spin()->setValue(4.65);
        editor.form()->longitude_spin()->setValue(-74.05);
        editor.save_geofence();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    };
    save(QStringLiteral("Oficina principal"), QStringLiteral("Calle 10 # 5-20, Bogotá"), QStringLiteral("bogotá"));
    // The branch code is made from the title in lower case with a hyphen for the blank, and the
    // station's branch field takes it over. Accents are removed rather than dropped with their
    // letter, as "nandu" shows further down.
    EXPECT_EQ(tab.branch_edit()->text(), QStringLiteral("oficina-principal"));
    EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("information")).size(), 1U);
    save(QStringLiteral("Ñandú"), {}, {});
    save(QStringLiteral("Bodega"), {}, {});
    // Equal to "Bodega" once blanks and case are ignored, so the save is refused with a single
    // prompt and the catalogue stays at three.
    save(QStringLiteral(" bodega "), {}, {});
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Nombre repetido"));

    const auto geofences = test::blocking([&] { return m_container->kiosk_setup->list_geofences(); });
    ASSERT_EQ(geofences.size(), 3U);
    // The list comes in alphabetical order, not in the order of saving, which was the reverse. The
    // edit below relies on this when it takes row 0 to be "bodega".
    EXPECT_EQ(geofences[0].branch_id, "bodega");
    EXPECT_EQ(geofences[1].branch_id, "nandu");
    EXPECT_EQ(geofences[2].branch_id, "oficina-principal");
    // The city was typed as "bogotá" and is already in the address with a capital, so it is not
    // added a second time; the country is added because the address lacks it.
    EXPECT_EQ(geofences[2].address, "Calle 10 # 5-20, Bogotá, Colombia");
    EXPECT_EQ(geofences[2].title, "Oficina principal");
    EXPECT_EQ(editor.catalog()->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(editor.catalog()->table()->rowHeight(row), workspace_row_height(*editor.catalog()->table()))
            << "as tall as the rows of every other list";
    }
    EXPECT_FALSE(empty_note->isVisibleTo(&tab));
    EXPECT_TRUE(editor.creating_new_geofence()) << "a refused save leaves the form as it was";
    EXPECT_EQ(editor.form()->title_edit()->text(), QStringLiteral(" bodega "));

    // Saving an edited geofence under its own title is no repetition.
    editor.catalog()->table()->setCurrentIndex(editor.catalog()->model()->index(0, 0));
    editor.edit_selected_geofence();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    EXPECT_FALSE(editor.creating_new_geofence());
    EXPECT_EQ(editor.editing_branch_id(), QStringLiteral("bodega"));
    EXPECT_EQ(tab.branch_edit()->text(), QStringLiteral("bodega")) << "the station's branch follows the editor";
    EXPECT_EQ(editor.form()->title_edit()->text(), QStringLiteral("Bodega"));
    EXPECT_EQ(editor.form()->status_label()->text(), QStringLiteral("Geocerca activa"));
    m_prompts.clear();
    editor.save_geofence();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].kind, QStringLiteral("information"));

    // With a central link whose service cannot be reached, nothing is stored.
    m_container->channel_secret_store->save(
        {"https://127.0.0.1:9", std::string(32, 't'), false, std::nullopt, std::nullopt, std::nullopt});
    // The link is configured but its service does not answer, so the save ends in an error and the
    // count stays at 3. The form remains on the new geofence, which lets the user try again.
    save(QStringLiteral("Bodega Norte"), {}, {});
    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Geocerca"));
    EXPECT_EQ(test::blocking([&] { return m_container->kiosk_setup->list_geofences(); }).size(), 3U);
    EXPECT_TRUE(editor.creating_new_geofence());
}

// A large zoom widens the location's fields to their examples; when the three panels no longer fit the page, which
// cannot scroll sideways, the technical details go under the map, and come back beside it at a smaller zoom.
TEST_F(KioskTabTest, TheTechnicalDetailsGoUnderTheMapWhenTheFieldsNeedThePagesWidth)
{
    m_runner = std::make_unique<ManagedTaskRunner>();
    KioskTabOptions options;
    options.task_runner = m_runner.get();
    options.map.tile_url = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    KioskTab& tab = open_tab(std::move(options));
    GeofenceEditor& editor = *tab.geofence_editor();
    // The width stays fixed for the whole test, so changes in the layout come from the font alone.
    tab.resize(1280, 1000);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.busy(); }, kWait));
    const auto* splitter = tab.findChild<QSplitter*>(QStringLiteral("geofenceEditorSplitter"));
    const auto* technical = tab.findChild<QWidget*>(QStringLiteral("geofenceTechnicalColumn"));
    ASSERT_NE(splitter, nullptr);
    ASSERT_NE(technical, nullptr);
    // The column changes parent when it moves, so its parent tells which of the two places it is
    // in.
    const auto beside_map = [&] { return technical->parentWidget() == splitter; };
    // Compares the width of the title field and the results list with the text of their
    // placeholders, using the title's font. The strict comparison asks for some room beyond the
    // text.
    const auto examples_whole = [&] {
        const QLineEdit* title = editor.form()->title_edit();
        const QComboBox* results = editor.form()->results_combo();
        const QFontMetrics metrics(title->font());
        return title->width() > metrics.horizontalAdvance(title->placeholderText()) &&
               results->width() > metrics.horizontalAdvance(results->placeholderText());
    };
    // Moving the column and laying out the page again can take several turns of the event loop, so
    // the conditions are polled together until they hold at the same moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return beside_map() && examples_whole(); }, kWait));

    QFont large = tab.font();
    large.setPixelSize(28);
    tab.setFont(large);
    // Visibility is checked along with the place, because QWidget::setParent hides a widget until
    // it is shown again; a move that forgot this would leave the details out of sight.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !beside_map() && technical->isVisible() && examples_whole(); }, kWait));

    // Going back to a small font must undo the move, so the decision has to be made anew on each
    // font change and not just when the page runs out of width.
    QFont small = tab.font();
    small.setPixelSize(12);
    tab.setFont(small);
    EXPECT_TRUE(QTest::qWaitFor([&] { return beside_map() && technical->isVisible() && examples_whole(); }, kWait));
}

} // namespace
} // namespace velmora::ui
