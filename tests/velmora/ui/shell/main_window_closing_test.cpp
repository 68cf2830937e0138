/*
 * Covers the ways the main window can end: a close held back by a running job, a close with or
 * without revoking the session, a logout, and a close set off by launching an update. The window
 * hands slow steps to its task runner, so the tests wait for an observable end, such as the CLOSED
 * state, before they look at results. Whether a session was revoked is read back from the
 * container's own services and its audit entries.
 */
#include <any>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "log_capture.h"
#include "main_window_fixture.h"
#include "periodic_central_fakes.h"
#include "temp_dir.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/user_rights.h"
#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

// Adds two checks that read the stored state directly, without going through the window.
class MainWindowClosingTest : public MainWindowTest
{
protected:
    // Validation reports a session it does not accept by throwing, so an exception of any standard
    // kind counts as not valid.
    bool session_valid(const std::string& token) const
    {
        const AllowBlockingCalls checking;
        try {
            (void)m_container->auth_service->validate_session(token);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Counts the revocation entries whose metadata contains the reason as a substring. Entries
    // without metadata are passed over, and only what list_recent returns is searched.
    int revocations(const std::string& reason) const
    {
        const AllowBlockingCalls checking;
        int found = 0;
        for (const auto& entry : m_container->audit_service->list_recent()) {
            if (entry.action == "SESSION_REVOKED" && entry.metadata_json &&
                entry.metadata_json->find(reason) != std::string::npos) {
                ++found;
            }
        }
        return found;
    }
};

TEST_F(MainWindowClosingTest, ARunningJobDefersTheCloseWithANoticeUntilItEnds)
{
    // Attached before the window opens, so that the message about the deferred close is among the
    // captured records.
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);
    ui::MainWindow& window = open_admin_window();
    window.show();
    // Shown once, so built; the markings page never is.
    switch_to(WorkspacePage::Schedules);
    switch_to(WorkspacePage::Kiosk);
    switch_to(WorkspacePage::Update);
    switch_to(WorkspacePage::Dashboard);

    // A long backup that does not look at its cancellation; the test decides when it ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Both flags are shared with the job's closure, so they stay alive for the worker even if an
    // assertion leaves this function early.
    auto started = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(window.task_scope().start(
        QStringLiteral("manual-backup"),
        QStringLiteral("backup"),
        [release, started](ui::TaskContext&) -> std::any {
            started->store(true);
            while (!release->load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return {};
        },
        60000));
    // A job still queued when the window closes is cancelled before it runs; this one must already be running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started->load(); }, 10000));

    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.is_closing());
    EXPECT_FALSE(window.close_notice()->isHidden());
    EXPECT_TRUE(window.close_notice()->text().contains(QStringLiteral("la copia de seguridad")))
        << window.close_notice()->text().toStdString();
    // The notice names the work in words; the internal job id must not reach the user.
    EXPECT_FALSE(window.close_notice()->text().contains(QStringLiteral("manual-backup")));
    bool logged = false;
    for (const auto& record : capture->records()) {
        logged = logged || record.message == "window close deferred until managed tasks finish";
    }
    EXPECT_TRUE(logged);
    // The state stays at CLOSING while the job holds the window, and becomes CLOSED only when the
    // window has gone.
    EXPECT_EQ(services().session_state.snapshot().closing, application::ClosingState::CLOSING);
    // These three pages are built and offer a shutdown. Schedules is built but offers none, and
    // Events would offer one but was never built, so the close must not build it for that purpose.
    for (WorkspacePage shut : {WorkspacePage::Dashboard, WorkspacePage::Kiosk, WorkspacePage::Update}) {
        SCOPED_TRACE(ui::workspace_page_label(shut).toStdString());
        EXPECT_EQ(page(shut).count(QStringLiteral("shutdown")), 1);
    }
    EXPECT_EQ(page(WorkspacePage::Schedules).count(QStringLiteral("shutdown")), 0) << "it offers no shutdown";
    EXPECT_FALSE(window.pages().is_built(WorkspacePage::Events));
    EXPECT_EQ(window.page(WorkspacePage::Events), nullptr) << "no page is built once the window closes";

    // Nobody calls close() again: the end of the job alone has to make the window go.
    release->store(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    EXPECT_EQ(services().session_state.snapshot().closing, application::ClosingState::CLOSED);
    EXPECT_EQ(page(WorkspacePage::Dashboard).count(QStringLiteral("shutdown")), 1) << "pages shut down once";
    diagnostics::remove_root_handler(capture);
}

TEST_F(MainWindowClosingTest, ClosingRevokesOnlyASessionThatWasNotRemembered)
{
    // The first two flags set up the case, and revoked is the expected outcome of the close.
    struct Case
    {
        const char* name;
        bool remember;
        bool recovered_in_password_box;
        bool revoked;
    };
    // The last two cases both sign in with a remembered login. They differ only in the recovery,
    // which is enough to have the session revoked.
    const Case cases[] = {
        {"not remembered", false, false, true},
        {"remembered", true, false, false},
        {"remembered, then recovered in the password box", true, true, true},
    };
    // The audit entries pile up, since all cases share one database. The expected total after each
    // case is therefore 1, 1 and 2.
    int expected_revocations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const application::SignedInUser user = sign_in("admin", kAdminPassword, c.remember);
        const std::string token = user.session_token.value();
        ui::MainWindowOptions options;
        // What the password box answers after a recovery: rejected, no password, the flag set.
        options.ask_password = [](QWidget*, const QString&, const ui::PasswordCheck&) {
            return ui::SensitivePasswordAnswer{std::nullopt, true, std::nullopt};
        };
        ui::MainWindow& window = open_window(user, options);
        if (c.recovered_in_password_box) {
            m_prompts.answer_question(QMessageBox::Yes);
            // Access is refused because the box returned no password, but the recovery it reports
            // must still count when the window closes.
            EXPECT_FALSE(window.rights().request_settings_access());
        }

        // A session to revoke holds the close until its job has ended.
        window.close();
        // Both conditions are needed. A remembered session starts no revocation job, so the job
        // check alone would pass at once, and CLOSED shows that the window has finished as well.
        // The result of close() is ignored because it depends on the case.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !m_runner->is_running(QStringLiteral("session-revoke-on-close")) &&
                       services().session_state.snapshot().closing == application::ClosingState::CLOSED;
            },
            20000));

        EXPECT_EQ(session_valid(token), !c.revoked);
        expected_revocations += c.revoked ? 1 : 0;
        EXPECT_EQ(revocations("APPLICATION_CLOSED"), expected_revocations);
    }
}

TEST_F(MainWindowClosingTest, LogoutForgetsTheLoginRevokesTheSessionAndQuits)
{
    const application::SignedInUser user = sign_in("admin", kAdminPassword, true);
    const std::string token = user.session_token.value();
    int cleared = 0;
    int quits = 0;
    // The first confirmed logout meets a failing step and the second one does not, which shows
    // that a logout can be tried again in the same window.
    bool fail_clearing = true;
    ui::MainWindowOptions options;
    options.clear_remembered_login = [&] {
        ++cleared;
        if (fail_clearing) {
            throw std::runtime_error("llavero bloqueado");
        }
    };
    options.quit_application = [&] {
        ++quits;
    };
    ui::MainWindow& window = open_window(user, options);

    window.logout();
    EXPECT_EQ(cleared, 0) << "nothing happens without a confirmation";

    m_prompts.answer_question(QMessageBox::Yes);
    window.logout();
    // The outcome arrives after logout() has returned, so the test waits for the warning and not
    // for a result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of(QStringLiteral("warning")).empty(); }, 20000));
    const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, QStringLiteral("No fue posible cerrar la sesión de forma segura. Intente nuevamente."));
    EXPECT_EQ(quits, 0);
    // The session must survive a failed clearing. A logout that stops halfway leaves the user
    // signed in and able to repeat it.
    EXPECT_TRUE(session_valid(token));

    fail_clearing = false;
    // Every attempt asks for its own confirmation, so the answer is set up again.
    m_prompts.answer_question(QMessageBox::Yes);
    window.logout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 20000));
    EXPECT_FALSE(session_valid(token));
    EXPECT_EQ(revocations("USER_LOGOUT"), 1);
    EXPECT_EQ(window.signed_in_user().session_token, std::optional<std::string>(""));
}

TEST_F(MainWindowClosingTest, LaunchingTheUpdateApplierClosesThroughTheWindowsOwnClose)
{
    namespace fs = std::filesystem;
    TempDir installation;
    const fs::path install_dir = installation.path() / "Horalis";
    const fs::path updates_dir = installation.path() / "data" / "updates";
    fs::create_directories(install_dir);
    fs::create_directories(updates_dir);
    std::ofstream(install_dir / "velmora") << "client";
    std::ofstream(install_dir / ui::updater_applier_file_name()) << "applier";
    // Gives the applier file the execute permission, which a freshly written file does not have.
    fs::permissions(install_dir / ui::updater_applier_file_name(), fs::perms::owner_all);
    const fs::path installer = updates_dir / "Horalis-setup.msi";

    FakeUpdateOffers offers;
    offers.offers = {make_offer("u-3",
                                {{"version", "0.3.0"},
                                 {"package_url", "https://central.example/Horalis-setup.msi"},
                                 {"package_sha256", std::string(64, 'a')}})};
    // Takes the place of the download: it writes the installer into the updates folder and returns
    // its path, so the panel goes on with a file that exists.
    offers.download_answer = [installer](application::OperationContext&) {
        std::ofstream(installer) << "installer";
        return installer;
    };
    int started = 0;
    // Set before the window opens, because the window's page factory consults it. The null answer
    // for other pages makes the fixture fall back to a recording page.
    m_real_page =
        [&](WorkspacePage page, const ui::WorkspacePageContext& context, QWidget* parent) -> ui::WorkspaceTab* {
        if (page != WorkspacePage::Update) {
            return nullptr;
        }
        ui::UpdateOfferPanelOptions options;
        options.prompts = &m_prompts;
        options.program_version = QStringLiteral("0.2.57");
        options.launch.installed_build = true;
        options.launch.client_exe = install_dir / "velmora";
        options.launch.client_pid = 1;
        options.launch.updates_dir = updates_dir;
        // Counts the launch and reports an invented process id, so the panel sees a success
        // although no process was started.
        options.launch.start_detached = [&started](const std::vector<std::string>&, const std::vector<std::string>&) {
            ++started;
            return std::int64_t{4242};
        };
        // No quit function: the default path is the one under test.
        return new ui::UpdateOfferPanel(offers, context.task_runner, options, parent);
    };
    const application::SignedInUser user = sign_in("admin", kAdminPassword, false);
    const std::string token = user.session_token.value();
    ui::MainWindow& window = open_window(user);
    // Asking for the page builds it, and the cast confirms that the real panel was used and not a
    // recording page.
    auto* panel = qobject_cast<ui::UpdateOfferPanel*>(window.page(WorkspacePage::Update));
    ASSERT_NE(panel, nullptr);
    window.show();

    // The list of offers is loaded in the background, and the download needs an offer to work on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->refreshing(); }, 20000));
    m_prompts.answer_question(QMessageBox::Yes);
    panel->open_update_download();

    // The test never calls close() itself, so reaching CLOSED shows that the launch went through
    // the window's close.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return services().session_state.snapshot().closing == application::ClosingState::CLOSED; }, 20000));
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("critical")).empty());
    EXPECT_TRUE(window.is_closing());
    // The login was not remembered, so this close revokes the session with the same reason as an
    // ordinary one.
    EXPECT_FALSE(session_valid(token));
    EXPECT_EQ(revocations("APPLICATION_CLOSED"), 1);
    // The fakes go with this test: the window goes first.
    close_window();
    // The lambda refers to locals of this test, so the fixture must not keep it after they are
    // gone.
    m_real_page = {};
}

} // namespace
} // namespace velmora::test
