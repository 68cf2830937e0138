/*
 * Drives a main window with scripted fakes standing in for the central service, the stored
 * messages, the update offers and the boxes, and checks what a control-sync run leaves behind: the
 * delay before the next run, the connection signs, the page refreshes, the boxes and the
 * acknowledgements. The jobs run on workers while the test pumps the event loop with
 * QTest::qWaitFor. A test scripts the fakes, starts a run or a showing, and waits for its end
 * before it asserts, because both finish after the starting call has returned. Backup jobs and the
 * content of a single message box are covered as well.
 */
#include "velmora/ui/shell/periodic_central_work.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "fake_central.h"
#include "log_capture.h"
#include "main_window_fixture.h"
#include "periodic_central_fakes.h"
#include "velmora/application/services.h"
#include "velmora/application/services/backups/backup_activity.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/application/session_state.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/update_offer_notice.h"

namespace velmora::test {
namespace {

using ui::PeriodicCentralWork;
using ui::WorkspaceOperation;
using ui::WorkspacePage;

// Upper limit of one wait, in milliseconds. QTest::qWaitFor returns as soon as its condition
// holds, so a passing test does not spend this time.
constexpr int kWaitMs = 15000;

/// The QR-station page, recording the central refreshes the window asks of it.
class KioskRecordingTab final : public RecordingWorkspaceTab, public ui::StationSetupPage
{
public:
    using RecordingWorkspaceTab::RecordingWorkspaceTab;

    // The three overrides write their own names to one shared list, so a test can compare which
    // refreshes ran and also in what order.
    void refresh_mobile_company_code() override
    {
        central_calls << QStringLiteral("refresh_mobile_company_code");
    }
    void refresh_geofence_form() override
    {
        central_calls << QStringLiteral("refresh_geofence_form");
    }
    void refresh_geofence_catalog() override
    {
        central_calls << QStringLiteral("refresh_geofence_catalog");
    }

    // Grows over the whole life of the page; a test that looks at one run alone clears it first.
    QStringList central_calls;
};

// A null revision leaves the answer's revision unset, which plays a refresh that does not name the
// state it brought.
application::ControlSyncRefresh refreshed(const char* revision)
{
    application::ControlSyncRefresh answer;
    answer.refreshed = true;
    if (revision != nullptr) {
        answer.revision = revision;
    }
    return answer;
}

// A null reason leaves the reason at its default.
application::ControlSyncRefresh not_refreshed(const char* reason = nullptr)
{
    application::ControlSyncRefresh answer;
    if (reason != nullptr) {
        answer.reason = reason;
    }
    return answer;
}

// Title and body carry the id, so a box can be traced back to its row: "c-1" gives "Titulo c-1"
// and "Cuerpo c-1". The row starts out unacknowledged.
ui::CentralMessageRow message(const char* id, const char* severity, bool requires_ack)
{
    return {id, severity, std::string("Titulo ") + id, std::string("Cuerpo ") + id, requires_ack, false};
}

// Owns the fakes and builds the window, the central work and the backup jobs around them. The raw
// pointers are set by open_central_window, so a test calls that before it uses them or one of the
// waiting helpers.
class PeriodicCentralWorkTest : public MainWindowTest
{
protected:
    ~PeriodicCentralWorkTest() override
    {
        // The fakes die before the base fixture closes the window, so no job may still be using them.
        close_window();
        // Goes after the window, which was built on a reference to this runner. The fakes are
        // still alive here, since members are destroyed after the destructor body has run.
        m_runner.reset();
    }

    /// The kiosk and update pages opened once, as a user who has visited them, unless `open_pages` is false.
    ui::MainWindow& open_central_window(bool open_pages = true)
    {
        // Lets one test open several windows in turn. The old window has to be gone before the
        // next line destroys the runner it refers to.
        close_window();
        m_runner = std::make_unique<ui::ManagedTaskRunner>();
        // Forgets the pages of the previous window, which no longer exist.
        m_pages = {};
        ui::MainWindowOptions options;
        options.prompts = &m_prompts;
        // A request to quit does nothing here, so the test process goes on after a window has
        // closed.
        options.quit_application = [] {
        };
        auto factory = [this](WorkspacePage page, const ui::WorkspacePageContext&, QWidget* parent) {
            RecordingWorkspaceTab* tab = nullptr;
            if (page == WorkspacePage::Kiosk) {
                // The kiosk page is kept under its own type too, because central_calls cannot be
                // reached through the RecordingWorkspaceTab pointer.
                tab = m_kiosk = new KioskRecordingTab(page, RecordingWorkspaceTab::default_offers(page), parent);
            } else {
                tab = new RecordingWorkspaceTab(page, RecordingWorkspaceTab::default_offers(page), parent);
            }
            m_pages[static_cast<std::size_t>(page)] = tab;
            return static_cast<ui::WorkspaceTab*>(tab);
        };
        const application::SignedInUser user = sign_in("admin", kAdminPassword);
        // The window reads its start profile, zoom and sidebar state before it is first drawn, on purpose.
        const AllowBlockingCalls laying_out;
        m_window = std::make_unique<ui::MainWindow>(services(), *m_runner, user, factory, std::move(options));
        // Asking for a page builds it, and the returned reference is not needed. With open_pages
        // false both pages stay unbuilt until something else asks for them.
        if (open_pages) {
            m_window->page(WorkspacePage::Kiosk);
            m_window->page(WorkspacePage::Update);
        }
        // The work uses the fixture's own fakes, so a test may still script them after the window
        // is open, provided no run is using them yet.
        m_work = new PeriodicCentralWork(*m_window, {m_central, m_messages, m_offers, &m_boxes});
        m_backups = new ui::BackupJobs(*m_window, {&m_prompts, [this] {
                                                       ++m_quits;
                                                   }});
        return *m_window;
    }

    /// One control-sync run started now, waited for to its end.
    void run_control_sync()
    {
        // Tells the new run apart from earlier ones: after one finished run this is 1, and the
        // wait needs runs() to reach 2. The fake counts a run when its refresh step begins, so the
        // second half of the condition waits for the remaining steps.
        const int before = m_central.runs();
        m_work->start_periodic_control_sync();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return m_central.runs() > before && !m_work->control_sync_in_progress(); }, kWaitMs));
    }

    /// One showing of the central messages, waited for to its end.
    void show_messages()
    {
        // The wait relies on showing_messages() being true by the time this call returns; if it
        // turned true later, the wait would end at once.
        m_work->show_pending_control_messages();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_work->showing_messages(); }, kWaitMs));
    }

    /// Waits until no showing of messages or of the update notice is scheduled or under way.
    void quiet()
    {
        // A showing that is scheduled but has not begun would look idle if only the two showing
        // flags were checked, so the pending key is checked too.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !m_window->view_lifecycle().is_pending(QStringLiteral("pending-control-messages")) &&
                       !m_work->showing_messages() && !m_work->update_notice().showing();
            },
            kWaitMs));
    }

    application::SessionSnapshot session() const
    {
        return services().session_state.snapshot();
    }

    FakeCentralWork m_central;
    FakeCentralMessages m_messages;
    FakeUpdateOffers m_offers;
    RecordingCentralWorkBoxes m_boxes;
    PeriodicCentralWork* m_work = nullptr;
    ui::BackupJobs* m_backups = nullptr;
    // Null until the kiosk page is built, which the test of the unopened pages relies on.
    KioskRecordingTab* m_kiosk = nullptr;
    // Counts the calls of the quit action given to BackupJobs, so nothing really quits.
    int m_quits = 0;
};

// Pins the delays: 2000 ms before the first run, 100 ms after a refreshed run and 5000 ms after
// one that was not refreshed. The runs are started by hand, so the intervals are read from the
// timers without being waited out.
TEST_F(PeriodicCentralWorkTest, TimersRunAtTheirIntervalsAndTheNextRunFollowsTheOutcome)
{
    open_central_window();
    m_work->start();
    m_backups->start();
    EXPECT_TRUE(m_work->control_sync_timer()->isActive());
    EXPECT_FALSE(m_work->control_sync_timer()->isSingleShot());
    EXPECT_EQ(m_work->control_sync_timer()->interval(), 35000);
    EXPECT_TRUE(m_backups->backup_timer()->isActive());
    EXPECT_FALSE(m_backups->backup_timer()->isSingleShot());
    EXPECT_EQ(m_backups->backup_timer()->interval(), 60000);
    EXPECT_TRUE(m_work->next_control_sync_timer()->isActive());
    EXPECT_TRUE(m_work->next_control_sync_timer()->isSingleShot());
    EXPECT_EQ(m_work->next_control_sync_timer()->interval(), 2000);

    m_central.refresh_answer = [](int run) {
        return run == 0 ? refreshed("r1") : not_refreshed();
    };
    run_control_sync();
    EXPECT_EQ(m_work->next_control_sync_timer()->interval(), 100);
    run_control_sync();
    EXPECT_EQ(m_work->next_control_sync_timer()->interval(), 5000);
    // Two runs give two entries in each list. Both ask for a wait of 10 seconds and a relay limit
    // of 50, although their outcomes differ, and a third run started by a timer would make the
    // comparison fail.
    EXPECT_EQ(m_central.waits(), (std::vector<int>{10, 10}));
    EXPECT_EQ(m_central.relay_limits(), (std::vector<int>{50, 50}));

    // The window's close stops the loop for good.
    m_window->close();
    // A start by hand after the close must have no effect: it neither begins a job nor arms a
    // timer again.
    m_work->start_periodic_control_sync();
    EXPECT_FALSE(m_work->control_sync_timer()->isActive());
    EXPECT_FALSE(m_work->next_control_sync_timer()->isActive());
    EXPECT_FALSE(m_work->control_sync_in_progress());
}

// The long poll the central service holds used to keep the window open for its whole wait, with an ERROR logged.
TEST_F(PeriodicCentralWorkTest, ClosingDuringAHeldLongPollCancelsItAndClosesWithoutAnError)
{
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);
    RunningFakeCentral central;
    test::ScriptedAnswer held;
    // Five minutes against waits of 15 seconds, so the answer cannot arrive by itself while the
    // test is waiting.
    held.delay = std::chrono::minutes(5);
    central.script("GET", "", held);
    // Held by both the polling answer and the cancel hook, so the hook closes the very client that
    // the worker is blocked on.
    std::shared_ptr<infrastructure::HttpClient> client = infrastructure::make_http_client();
    // After the cancellation the job holds on until the test has read the notice, so the close is surely deferred.
    auto cut_short = std::make_shared<std::atomic<bool>>(false);
    // The test thread writes this flag and the worker reads it; cut_short goes the other way. The
    // answer holds both by shared pointer, so they outlive a test body that returns early on a
    // failed assertion.
    auto finish = std::make_shared<std::atomic<bool>>(false);
    m_central.refresh_answer = [&central, client, cut_short, finish](int) {
        infrastructure::HttpRequest poll;
        poll.url = central.url() + "/api/v1/installations/inst-1/control-state/wait";
        try {
            (void)client->send(poll);
        } catch (const infrastructure::HttpCancelledError&) {
            // Set inside this catch block, so it proves that the request ended by cancellation and
            // not by an answer or some other error.
            cut_short->store(true);
            while (!finish->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // As the control state service answers a cancelled request: not refreshed, nothing thrown.
            return not_refreshed("CONTROL_STATE_VALIDATION_FAILED");
        }
        return refreshed("r1");
    };
    // Closing the client while send() is waiting is what makes send() throw HttpCancelledError on
    // the worker.
    m_central.on_cancel = [client] {
        client->close();
    };
    ui::MainWindow& window = open_central_window();
    window.show();
    m_work->start_periodic_control_sync();
    // Once the server has recorded the request, the worker is inside send(). A close before that
    // moment would meet a run that is not yet waiting on the network.
    ASSERT_TRUE(QTest::qWaitFor([&] { return central.requests().size() == 1; }, kWaitMs)) << "the poll is held";

    // QWidget::close() returns false when the close is refused. The job still spins on finish, so
    // the window stays open and names the work it is waiting for.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(m_central.cancels(), 1);
    const QString notice = window.close_notice()->text();
    EXPECT_TRUE(notice.contains(QStringLiteral("la sincronización con la Central"))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("control-sync"))) << "job keys mean nothing to the user";
    // The server still holds the poll: only the cancellation can have ended it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cut_short->load(); }, kWaitMs));

    // Lets the job return. The window then closes without a second call of close(), as the
    // deferred close goes through once the job has ended.
    finish->store(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
    central.release_delays();
    // Warnings and lower levels are accepted; a single record at ERROR or above fails the test.
    for (const auto& record : capture->records()) {
        EXPECT_LT(record.level, diagnostics::LogLevel::ERROR) << record.message;
    }
    // The root logger outlives this test, so the handler is taken off again; otherwise it would go
    // on collecting the records of later tests.
    diagnostics::remove_root_handler(capture);
}

// "Salir" while a run waits on the central service: the run is cancelled before the shared client is closed under
// it, so the next step it takes on the closed client ends as a cancellation, not as an ERROR of the run.
TEST_F(PeriodicCentralWorkTest, SalirDuringARunCancelsItBeforeClosingItsClientAndLogsNoError)
{
    RootLoggerGuard loggers;
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);
    // As the one shared client behaves: closing it ends the request in flight, and refuses every later one.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    // Tells the test that the worker has entered its poll, so that "Salir" is not clicked before
    // there is a run to cancel.
    auto polling = std::make_shared<std::atomic<bool>>(false);
    // Plays the held poll by looping until the client counts as closed. The limit of 15 seconds
    // keeps the worker from looping forever if the cancellation does not come.
    m_central.refresh_answer = [closed, polling](int) {
        polling->store(true);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!closed->load() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return not_refreshed("CONTROL_STATE_VALIDATION_FAILED");
    };
    // The relay step comes after the refresh in the same run, so it meets the closed client and
    // throws. That error has to end as part of the cancellation and not be logged as a failure.
    m_central.on_relay = [closed] {
        if (closed->load()) {
            throw domain::ConnectionError("El cliente HTTP ya fue cerrado");
        }
    };
    std::optional<std::string> run_state_at_close;
    // Reads the state of the run at the very moment the client is to be closed. By then the run
    // must already be marked as cancelled, which is the order this test is about.
    m_central.on_cancel = [this, closed, &run_state_at_close] {
        for (const ui::TaskSnapshot& task : m_runner->active_tasks_snapshot()) {
            if (task.job_id == QLatin1String(ui::kControlSyncJob)) {
                run_state_at_close = task.state.toStdString();
            }
        }
        // Comes last, because once this is true the worker leaves its loop and the state read
        // above could change.
        closed->store(true);
    };
    ui::MainWindow& window = open_central_window();
    window.show();
    m_work->start_periodic_control_sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polling->load(); }, kWaitMs));

    window.top_bar()->logout_button()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
    // An empty optional would mean that the cancel hook did not run, or that it found no
    // control-sync task active.
    EXPECT_EQ(run_state_at_close, std::optional<std::string>("cancel_requested"));
    for (const auto& record : capture->records()) {
        EXPECT_LT(record.level, diagnostics::LogLevel::ERROR) << record.message;
    }
    diagnostics::remove_root_handler(capture);
}

TEST_F(PeriodicCentralWorkTest, WithoutACentralLinkRunsEveryFiveSecondsAfterTheFirstAtTwoAndShowsOffline)
{
    // A stored offer is needed for the check at the end: with no offers at all, an empty list of
    // notices would say nothing about runs that are not refreshed.
    m_offers.offers = {make_offer("u-1", {{"version", "9.0.0"}, {"package_url", "https://c.example/s.exe"}})};
    ui::MainWindow& window = open_central_window();
    m_work->start();
    // The timers' settings, not the wall clock: a loaded machine may fire them late.
    QTimer* next = m_work->next_control_sync_timer();
    EXPECT_TRUE(next->isActive());
    EXPECT_TRUE(next->isSingleShot());
    EXPECT_EQ(next->interval(), ui::PeriodicCentralWork::kFirstControlSyncDelayMs);
    // Starting the work arms the timer and does not run anything yet.
    EXPECT_EQ(m_central.runs(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_central.runs() >= 1; }, kWaitMs));
    // Waits for the next run to be scheduled as well. Read any earlier, the interval could still
    // be the 2000 ms of the first run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_work->control_sync_in_progress() && next->isActive(); }, kWaitMs));
    EXPECT_EQ(next->interval(), ui::PeriodicCentralWork::kNextRunAfterFailureMs);
    // This run has to be started by a timer and not by the test, and the limit of 60 seconds
    // leaves room for the delay of 5 seconds on a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_central.runs() >= 2; }, 4 * kWaitMs));
    // No revision is known before the first answer, so the first poll sends none.
    EXPECT_EQ(m_central.after_revisions().front(), std::nullopt);

    QToolButton* gear = window.top_bar()->gear_button();
    EXPECT_EQ(gear->toolTip(), QStringLiteral("Ajustes de apariencia · servidor sin conexión"));
    EXPECT_EQ(gear->property("serverConnected"), QVariant(false));
    QLabel* dot = window.sidebar()->user_status();
    EXPECT_EQ(dot->styleSheet(), QStringLiteral("border: 2px solid #061634; border-radius: 5px; background: #7e8ca1;"));
    EXPECT_EQ(dot->toolTip(), QStringLiteral("Central sin conexión"));
    EXPECT_EQ(session().connectivity, application::ConnectivityState::OFFLINE);
    EXPECT_EQ(session().synchronization, "RETRY_PENDING");
    EXPECT_TRUE(m_boxes.notices.empty());
    EXPECT_TRUE(m_boxes.messages.empty());
    // A run that did not refresh leaves both pages alone, although both are built.
    EXPECT_TRUE(m_kiosk->central_calls.isEmpty());
    EXPECT_EQ(page(WorkspacePage::Update).count(QStringLiteral("refresh_data")), 0);
}

// The first run brings "r1" and counts as a change, so the kiosk page gets its three refreshes,
// the update page is reloaded, and the notice and the message appear. The second run brings "r1"
// again, and the company code is all that is refreshed.
TEST_F(PeriodicCentralWorkTest, ASecondRunWithTheSameRevisionOnlyRefreshesTheCompanyCode)
{
    m_offers.offers = {make_offer("u-1", {{"version", "9.0.0"}, {"package_url", "https://c.example/s.exe"}})};
    m_messages.messages = {message("m-1", "INFO", false)};
    ui::MainWindow& window = open_central_window();
    m_central.refresh_answer = [](int) {
        return refreshed("r1");
    };

    run_control_sync();
    EXPECT_EQ(m_kiosk->central_calls,
              (QStringList{"refresh_mobile_company_code", "refresh_geofence_form", "refresh_geofence_catalog"}));
    EXPECT_EQ(page(WorkspacePage::Update).count(QStringLiteral("refresh_data")), 1);
    // The notice and the message box may come after the run has ended, so each gets a wait of its
    // own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_boxes.notices.size() == 1; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_boxes.messages.size() == 1; }, kWaitMs));
    quiet();
    EXPECT_EQ(m_work->last_revision(), std::optional<std::string>("r1"));
    EXPECT_EQ(window.top_bar()->gear_button()->toolTip(), QStringLiteral("Ajustes de apariencia · servidor conectado"));
    EXPECT_TRUE(window.sidebar()->user_status()->styleSheet().contains(QStringLiteral("#18d89b")));
    EXPECT_EQ(window.sidebar()->user_status()->toolTip(), QStringLiteral("Central conectada"));
    EXPECT_EQ(session().connectivity, application::ConnectivityState::ONLINE);
    EXPECT_EQ(session().synchronization, "SYNCHRONIZED");

    // From here on the list holds the calls of the second run alone. The quiet() after that run
    // matters for the counts below, since a second notice or box could otherwise still be on its
    // way when they are read.
    m_kiosk->central_calls.clear();
    run_control_sync();
    quiet();
    EXPECT_EQ(m_kiosk->central_calls, QStringList{"refresh_mobile_company_code"});
    EXPECT_EQ(page(WorkspacePage::Update).count(QStringLiteral("refresh_data")), 1);
    EXPECT_EQ(m_boxes.notices.size(), 1u);
    EXPECT_EQ(m_boxes.messages.size(), 1u);
    // The revision taken from the first answer is what the second poll sends.
    EXPECT_EQ(m_central.after_revisions().back(), std::optional<std::string>("r1"));
}

// A refreshed run refreshes only the pages already built: one the user has not opened yet reads the same state at its
// first show, and building it here would stall the window a few seconds after every sign-in.
TEST_F(PeriodicCentralWorkTest, ARefreshedRunLeavesThePagesNotOpenedYetUnbuilt)
{
    m_offers.offers = {make_offer("u-1", {{"version", "9.0.0"}, {"package_url", "https://c.example/s.exe"}})};
    ui::MainWindow& window = open_central_window(false);
    m_central.refresh_answer = [](int) {
        return refreshed("r1");
    };
    run_control_sync();
    // The notice shows that the refreshed run went through to its visible end, so the pages found
    // unbuilt below were passed over and not merely still to come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_boxes.notices.size() == 1; }, kWaitMs));
    quiet();
    EXPECT_EQ(session().synchronization, "SYNCHRONIZED");
    EXPECT_FALSE(window.pages().is_built(WorkspacePage::Kiosk));
    EXPECT_FALSE(window.pages().is_built(WorkspacePage::Update));
    EXPECT_EQ(m_kiosk, nullptr);
}

// With no revision to compare, a run cannot be recognised as bringing the same state, so two runs
// give two reloads of the update page and two refreshes of the geofence form.
TEST_F(PeriodicCentralWorkTest, ARefreshedRunWithoutARevisionCountsAsAChangeEveryTime)
{
    open_central_window();
    m_central.refresh_answer = [](int) {
        return refreshed(nullptr);
    };
    run_control_sync();
    run_control_sync();
    EXPECT_EQ(page(WorkspacePage::Update).count(QStringLiteral("refresh_data")), 2);
    EXPECT_EQ(m_kiosk->central_calls.count(QStringLiteral("refresh_geofence_form")), 2);
    EXPECT_EQ(m_work->last_revision(), std::nullopt);
    EXPECT_EQ(m_central.after_revisions().back(), std::nullopt);
}

// The refresh step is left without a script and reports that nothing was refreshed, so the page
// refreshes seen here come from the relay's answer alone.
TEST_F(PeriodicCentralWorkTest, AcceptedRelayMarkingsRefreshTheVisiblePageSilentlyAndMarkTheOthersDirty)
{
    struct Case
    {
        const char* name;
        int accepted;
        bool refreshes;
    };
    const Case cases[] = {{"nothing accepted", 0, false}, {"two accepted", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, because dirty marks and recorded calls would carry over from
        // the case before.
        ui::MainWindow& window = open_central_window();
        ASSERT_EQ(window.tabs()->currentIndex(), window.page_index(WorkspacePage::Dashboard));
        // Opening the window may already have loaded the dashboard, and those calls must not be
        // counted.
        page(WorkspacePage::Dashboard).clear();
        // Has to be set before the run starts, as the worker reads relay_answer outside the fake's
        // lock.
        m_central.relay_answer = {c.accepted, c.accepted, std::nullopt};
        run_control_sync();
        // Two accepted markings still give one silent refresh, not one for each marking.
        EXPECT_EQ(page(WorkspacePage::Dashboard).count(QStringLiteral("refresh_data_silently")), c.refreshes ? 1 : 0);
        EXPECT_EQ(page(WorkspacePage::Dashboard).count(QStringLiteral("refresh_data")), 0);
        for (WorkspacePage other : {WorkspacePage::Events, WorkspacePage::Employees, WorkspacePage::Results}) {
            EXPECT_EQ(window.pages().is_dirty(other), c.refreshes);
        }
    }
}

TEST_F(PeriodicCentralWorkTest, AFailedRunShowsOfflineAndRetriesAfterFiveSeconds)
{
    open_central_window();
    m_central.refresh_answer = [](int run) -> application::ControlSyncRefresh {
        if (run == 0) {
            return refreshed("r1");
        }
        // The exception leaves the refresh step on the worker. The run must still come to its end,
        // or the wait in run_control_sync would time out.
        throw std::runtime_error(std::string(400, 'x'));
    };
    run_control_sync();
    // Checked first so that the false below is a real change from connected to disconnected.
    ASSERT_EQ(m_work->server_connected(), std::optional<bool>(true));
    run_control_sync();
    EXPECT_EQ(m_work->server_connected(), std::optional<bool>(false));
    EXPECT_EQ(session().synchronization, "RETRY_PENDING");
    EXPECT_EQ(m_work->next_control_sync_timer()->interval(), 5000);
    // A failure keeps the last revision for the next long poll.
    EXPECT_EQ(m_work->last_revision(), std::optional<std::string>("r1"));
}

TEST_F(PeriodicCentralWorkTest, ShowsTheThreeMostSevereMessagesAndAcknowledgesOnlyThoseThatAskForIt)
{
    // Five messages for a showing of three. The severity is compared without regard to case, and
    // equal severities keep their order in the list: c-1, c-2, then w-1, which leaves i-1 and i-2
    // for later.
    m_messages.messages = {message("i-1", "INFO", true),
                           message("c-1", "critical", false),
                           message("w-1", "WARNING", true),
                           message("i-2", "INFO", false),
                           message("c-2", "CRITICAL", true)};
    open_central_window();
    show_messages();

    ASSERT_EQ(m_boxes.messages.size(), 3u);
    EXPECT_EQ(m_boxes.messages[0].title, QStringLiteral("Mensaje central · CRITICAL"));
    EXPECT_EQ(m_boxes.messages[0].text, QStringLiteral("Titulo c-1"));
    EXPECT_EQ(m_boxes.messages[0].informative, QStringLiteral("Cuerpo c-1"));
    EXPECT_EQ(m_boxes.messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(m_boxes.messages[1].title, QStringLiteral("Mensaje central · CRITICAL"));
    EXPECT_EQ(m_boxes.messages[1].text, QStringLiteral("Titulo c-2"));
    EXPECT_EQ(m_boxes.messages[2].title, QStringLiteral("Mensaje central · WARNING"));
    EXPECT_EQ(m_boxes.messages[2].icon, QMessageBox::Warning);
    // c-1 was shown too, but it does not ask for an acknowledgement. The other two are
    // acknowledged in the order of their boxes, under the id of the signed-in user.
    EXPECT_EQ(m_messages.acknowledged, (std::vector<std::string>{"c-2", "w-1"}));
    EXPECT_EQ(m_messages.actors.front(), std::optional<std::int64_t>(m_admin_id));

    // The critical one that needs no acknowledgement comes back every time; now the information ones follow it.
    m_boxes.messages.clear();
    // With c-2 and w-1 acknowledged, c-1, i-1 and i-2 remain, which just fills the three places.
    show_messages();
    ASSERT_EQ(m_boxes.messages.size(), 3u);
    EXPECT_EQ(m_boxes.messages[0].text, QStringLiteral("Titulo c-1"));
    EXPECT_EQ(m_boxes.messages[1].title, QStringLiteral("Mensaje central · INFO"));
    EXPECT_EQ(m_boxes.messages[1].icon, QMessageBox::Information);
    EXPECT_EQ(m_boxes.messages[2].text, QStringLiteral("Titulo i-2"));
    EXPECT_EQ(m_messages.acknowledged, (std::vector<std::string>{"c-2", "w-1", "i-1"}));
}

TEST_F(PeriodicCentralWorkTest, AnOpenMessageBoxBlocksASecondShowingAndTheWindowsCloseEndsTheShowing)
{
    m_messages.messages = {message("c-1", "CRITICAL", true), message("c-2", "CRITICAL", true)};
    ui::MainWindow& window = open_central_window();
    // Runs while the first box is open. The nested call must start nothing, and the close must
    // keep c-2 from being shown, so the count stays at 1; the size check limits the nested call to
    // the first box.
    m_boxes.on_box = [&] {
        if (m_boxes.messages.size() == 1) {
            m_work->show_pending_control_messages();
        }
        window.close();
    };
    show_messages();
    EXPECT_EQ(m_boxes.messages.size(), 1u);
    // The acknowledgement would be a job of the closed window: the box comes back at the next start, with the rest.
    EXPECT_TRUE(m_messages.acknowledged.empty());
}

TEST_F(PeriodicCentralWorkTest, AFailedAcknowledgementEndsTheShowingAndIsLogged)
{
    // The critical message comes first and its acknowledgement is refused. That w-1 gets no box
    // shows that the failure ended the whole showing and did not just skip one message.
    m_messages.messages = {message("gone", "CRITICAL", true), message("w-1", "WARNING", true)};
    m_messages.withdrawn = {"gone"};
    open_central_window();
    RootLoggerGuard logger;
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);

    show_messages();
    EXPECT_EQ(m_boxes.messages.size(), 1u);
    EXPECT_TRUE(m_messages.acknowledged.empty());
    // Other records may be captured as well, so one WARNING with this text is enough.
    bool logged = false;
    for (const auto& record : capture->records()) {
        logged = logged || (record.message.find("control_sync.messages_failed") != std::string::npos &&
                            record.level == diagnostics::LogLevel::WARNING);
    }
    EXPECT_TRUE(logged);

    // The next showing goes on with the remaining messages.
    m_messages.withdrawn.clear();
    m_boxes.messages.clear();
    show_messages();
    // The refused acknowledgement changed nothing in the stored rows, so "gone" is shown again
    // before w-1.
    ASSERT_EQ(m_boxes.messages.size(), 2u);
    EXPECT_EQ(m_messages.acknowledged, (std::vector<std::string>{"gone", "w-1"}));
}

TEST_F(PeriodicCentralWorkTest, ADueScheduledBackupIsLoggedWithItsPath)
{
    ui::MainWindow& window = open_central_window();
    const auto folder = m_temp.path() / "copias";
    blocking([&] { (void)services().backups.save_settings(true, {0, 0}, 30, folder.string(), false, m_admin_id); });
    RootLoggerGuard logger;
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);

    m_backups->run_scheduled_backup_check();
    // The job has to be under way as soon as the check returns; otherwise the wait below would
    // pass at once without a backup having run.
    ASSERT_TRUE(window.task_scope().is_running(QStringLiteral("scheduled-backup")));
    // A check while the backup runs starts nothing more.
    m_backups->run_scheduled_backup_check();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window.task_scope().is_running(QStringLiteral("scheduled-backup")); }, kWaitMs));

    std::vector<std::string> created;
    for (const auto& record : capture->records()) {
        if (record.message.rfind("scheduled backup created path=", 0) == 0) {
            created.push_back(record.message.substr(std::string("scheduled backup created path=").size()));
            EXPECT_EQ(record.level, diagnostics::LogLevel::INFO);
        }
    }
    // Stops the test when no path was logged, since front() needs an element. One entry also shows
    // that the check made during the backup did not start a second one.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(created.front()));
    EXPECT_EQ(std::filesystem::path(created.front()).parent_path(), folder);

    // The slot is done: the next check finds nothing due and logs nothing.
    m_backups->run_scheduled_backup_check();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window.task_scope().is_running(QStringLiteral("scheduled-backup")); }, kWaitMs));
    // Counts over the whole capture, the first backup included, so a result of 1 means that the
    // last check added nothing.
    int count = 0;
    for (const auto& record : capture->records()) {
        count += record.message.rfind("scheduled backup created", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(count, 1);
    // A scheduled backup reports through the log alone and does not interrupt the user with a
    // prompt.
    EXPECT_TRUE(m_prompts.prompts().empty());
}

TEST_F(PeriodicCentralWorkTest, BackupJobsOfTheSettingsCentreReportTheirOutcome)
{
    ui::MainWindow& window = open_central_window();
    const auto run_job = [&](const char* key, std::function<std::any()> body) {
        ASSERT_TRUE(window.task_scope().start(
            QString::fromLatin1(key), QStringLiteral("backup"), [body](ui::TaskContext&) { return body(); }, 900000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts().empty(); }, kWaitMs));
    };

    // The path travels as the result of the job and comes back in the text of the prompt.
    run_job("manual-backup", [] { return std::any(std::filesystem::path("/copias/attendance_backup.db")); });
    EXPECT_EQ(m_prompts.prompts().back().kind, QStringLiteral("information"));
    EXPECT_EQ(m_prompts.prompts().back().title, QStringLiteral("Copias"));
    EXPECT_EQ(m_prompts.prompts().back().text,
              QStringLiteral("Copia de seguridad generada correctamente.\nRuta: /copias/attendance_backup.db"));

    // The restore the settings centre starts while a backup runs is refused by the backup service.
    m_prompts.clear();
    // The refusal reaches the user as a critical prompt with the text of the exception, and the
    // window stays open.
    run_job("backup-restore", []() -> std::any { throw domain::ValueError(application::kBackupRunningMessage); });
    EXPECT_EQ(m_prompts.prompts().back().kind, QStringLiteral("critical"));
    EXPECT_EQ(m_prompts.prompts().back().title, QStringLiteral("Copias"));
    EXPECT_EQ(m_prompts.prompts().back().text, QStringLiteral("Ya hay una copia de seguridad en proceso"));
    EXPECT_FALSE(window.is_closing());

    m_prompts.clear();
    // A restore that ends without an exception counts as done, even though its result is empty.
    run_job("backup-restore", [] { return std::any(); });
    EXPECT_EQ(m_prompts.prompts().back().kind, QStringLiteral("information"));
    EXPECT_EQ(m_prompts.prompts().back().title, QStringLiteral("Restauración completada"));
    EXPECT_EQ(m_prompts.prompts().back().text,
              QStringLiteral("La copia fue validada y restaurada. El programa se cerrará para invalidar la sesión "
                             "anterior."));
    EXPECT_TRUE(window.is_closing());
    // One call in total, so neither the manual backup nor the refused restore asked to quit.
    EXPECT_EQ(m_quits, 1);
}

TEST(CentralMessageBoxTest, ARealBoxShowsTheCentralTextsAsPlainText)
{
    const QString body = QStringLiteral("<b>Corte</b> programado <a href=\"https://x.example\">aqui</a>");
    QString shown_text;
    QString shown_informative;
    bool plain = false;
    // The box runs its own event loop and blocks the call below until it is closed. The checks are
    // therefore queued beforehand and run from inside that loop, and the click on Ok lets the call
    // return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), QStringLiteral("centralMessageBox"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Mensaje central · WARNING"));
        // Set to true here and not at the declaration, so the final check also fails when this
        // callback does not get this far.
        plain = true;
        // QLabel::text() returns the raw string for rich text too, so finding the tags in it
        // proves little; the text format is what shows that they are not rendered. A label that is
        // not found leaves its shown string empty, and the comparisons at the end fail.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == body) {
                shown_informative = label->text();
                plain = plain && label->textFormat() == Qt::PlainText;
            }
            if (label->text() == QStringLiteral("<i>Aviso</i>")) {
                shown_text = label->text();
                plain = plain && label->textFormat() == Qt::PlainText;
            }
        }
        box->button(QMessageBox::Ok)->click();
    });
    ui::QtCentralWorkBoxes boxes;
    boxes.show_central_message(nullptr,
                               ui::central_message_box_content({"m", "warning", "<i>Aviso</i>", body.toStdString()}));
    EXPECT_EQ(shown_text, QStringLiteral("<i>Aviso</i>"));
    EXPECT_EQ(shown_informative, body);
    EXPECT_TRUE(plain);
}

TEST(CentralMessageBoxTest, ContentNamesTheSeverityAndFallsBackForEmptyTexts)
{
    // An empty severity counts as INFO and an empty title becomes "Aviso". Further down, the
    // unknown severity "NOTICE" gets the information icon as well.
    const ui::CentralMessageBoxContent content = ui::central_message_box_content({"m", "", "", "", false, false});
    EXPECT_EQ(content.title, QStringLiteral("Mensaje central · INFO"));
    EXPECT_EQ(content.text, QStringLiteral("Aviso"));
    EXPECT_EQ(content.icon, QMessageBox::Information);
    EXPECT_EQ(ui::central_message_box_content({"m", "NOTICE", "t", "b"}).icon, QMessageBox::Information);

    // The central service's texts lose the controls that would show them reversed.
    const ui::CentralMessageBoxContent turned = ui::central_message_box_content(
        {"m", "WARNING", "\u202EAIRAUNEJ\u202C aviso", "Corte \u2067programado\u2069\u200F", false, false});
    // The direction controls U+202E and U+202C are gone from the title, and U+2067, U+2069 and
    // U+200F from the body. The letters themselves keep the order in which they were sent.
    EXPECT_EQ(turned.text, QStringLiteral("AIRAUNEJ aviso"));
    EXPECT_EQ(turned.informative, QStringLiteral("Corte programado"));
}

} // namespace
} // namespace velmora::test
