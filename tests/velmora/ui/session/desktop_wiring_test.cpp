/*
 * Checks that the client's main window is wired to the real pages and timers when a real container
 * stands behind it. The first test goes through the whole client run, signs in through the login
 * dialog and inspects the window in place of the normal event loop, then closes it. The second
 * opens the window directly over a wrapper backend that offers no central link, and checks that
 * scheduled backups do not depend on that link. Both need the administrator that the fixture
 * stores beforehand.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "startup_fixture.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/session/client_run_main_window.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::test {
namespace {

// Used to create the administrator and for both ways of signing in, so these cannot drift apart.
constexpr const char* kPassword = "Clave-Segura-2024";

// Finds the window among the application's top-level widgets, since the client run does not hand
// it out. Hidden windows are passed over, and null means that none is shown.
ui::MainWindow* shown_main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<ui::MainWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

/// The window the real backend opens after sign-in, with the container's central link behind it.
class DesktopWiringTest : public StartupFixture
{
protected:
    void SetUp() override
    {
        // A short-lived container stores the administrator and is disposed before the test starts,
        // so the client under test opens the same installation with its own container.
        bootstrap::ContainerClientBackend backend(m_options);
        backend.build_container(std::make_shared<application::AppClock>(false));
        backend.services().auth.create_initial_admin("admin", "Ana Administradora", kPassword);
        backend.dispose_container();
        // Fills in the login dialog for the test that runs the whole client; the other test signs
        // in through the service.
        then([](QDialog& dialog) {
            type_into(dialog, "loginUsernameEdit", "admin");
            type_into(dialog, "loginPasswordEdit", kPassword);
            return true;
        });
    }
};

TEST_F(DesktopWiringTest, TheSignedInWindowHostsTheRealPagesAndRunsThePeriodicWorkUntilItCloses)
{
    // The findings are kept in flags because the window exists only during the client run; they
    // are checked once it has returned.
    bool window_found = false;
    bool markings_real = false;
    bool audit_real = false;
    bool update_real = false;
    bool dashboard_real = false;
    bool work_running = false;
    bool first_sync_scheduled = false;
    bool work_stopped_on_close = false;

    // The callback takes the place of the event loop, and its result becomes the run's exit code.
    const int code = run_client([&] {
        ui::MainWindow* window = shown_main_window();
        window_found = window != nullptr;
        if (window == nullptr) {
            // Leaves at once with a failing code; entering the loop without a window to close
            // could wait forever.
            return 1;
        }
        // The cast gives null for a missing page as well as for one of another type, so a
        // placeholder page fails the check too.
        markings_real = qobject_cast<ui::EventsTab*>(window->page(ui::WorkspacePage::Events)) != nullptr;
        audit_real = qobject_cast<ui::AuditTab*>(window->page(ui::WorkspacePage::Audit)) != nullptr;
        update_real = qobject_cast<ui::UpdateOfferPanel*>(window->page(ui::WorkspacePage::Update)) != nullptr;
        dashboard_real = qobject_cast<ui::DashboardTab*>(window->page(ui::WorkspacePage::Dashboard)) != nullptr;
        // These pointers turn null if the window deletes the objects, so the code that runs after
        // the close can test them before use.
        QPointer<ui::PeriodicCentralWork> work = window->findChild<ui::PeriodicCentralWork*>();
        QPointer<ui::BackupJobs> backups = window->findChild<ui::BackupJobs*>();
        if (work && backups) {
            work_running = work->control_sync_timer()->isActive() && backups->backup_timer()->isActive();
            first_sync_scheduled = work->next_control_sync_timer()->isActive();
        }
        // The close stops the loop before anything else, even while the window waits for its jobs.
        QTimer::singleShot(0, window, [&, window, work, backups] {
            // Runs on the first turn of the loop started below, and the flag is read as soon as
            // close returns, with no event handled in between. The timers must therefore stop
            // within the close itself. A helper already deleted would leave the flag false.
            window->close();
            work_stopped_on_close = work && backups && !work->control_sync_timer()->isActive() &&
                                    !backups->backup_timer()->isActive() &&
                                    !work->next_control_sync_timer()->isActive();
        });
        return QApplication::exec();
    });

    // Zero shows that closing the window ended the event loop normally.
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(window_found);
    EXPECT_TRUE(markings_real);
    EXPECT_TRUE(audit_real);
    EXPECT_TRUE(update_real);
    EXPECT_TRUE(dashboard_real);
    EXPECT_TRUE(work_running);
    EXPECT_TRUE(first_sync_scheduled);
    EXPECT_TRUE(work_stopped_on_close);
}

/// The real backend, but an installation whose central link is not available.
class BackendWithoutCentralLink final : public ui::ClientBackend
{
public:
    // Forwards its calls to the given backend without owning it, so that backend must outlive the
    // wrapper. The window code sees only this type, and whatever it does not override keeps the
    // behaviour of ClientBackend.
    explicit BackendWithoutCentralLink(bootstrap::ContainerClientBackend& real)
        : m_real(real)
    {}
    bool acquire_instance_guard() override
    {
        return m_real.acquire_instance_guard();
    }
    void release_instance_guard() override
    {
        m_real.release_instance_guard();
    }
    void build_container(std::shared_ptr<application::AppClock> clock) override
    {
        m_real.build_container(std::move(clock));
    }
    application::Services services() override
    {
        return m_real.services();
    }
    application::CentralRecoveryService& account_recovery() override
    {
        return m_real.account_recovery();
    }
    ui::RememberedLoginStore& remembered_login() override
    {
        return m_real.remembered_login();
    }
    void dispose_container() override
    {
        m_real.dispose_container();
    }
    std::filesystem::path base_dir() const override
    {
        return m_real.base_dir();
    }
    std::filesystem::path logs_dir() const override
    {
        return m_real.logs_dir();
    }

private:
    bootstrap::ContainerClientBackend& m_real;
};

TEST_F(DesktopWiringTest, WithoutACentralLinkScheduledBackupsStillRun)
{
    // Declared before the wrapper, which holds a reference to it, and so destroyed after it.
    bootstrap::ContainerClientBackend real(m_options);
    BackendWithoutCentralLink backend(real);
    backend.build_container(std::make_shared<application::AppClock>(false));
    {
        // The inner scope ends the window and its services before the container is disposed below.
        const application::Services services = backend.services();
        const application::SignedInUser user = services.auth.login("admin", kPassword);
        ui::ClientMainWindow main = ui::open_main_window(services, backend, user);
        auto* window = qobject_cast<ui::MainWindow*>(main.window.get());
        ASSERT_NE(window, nullptr);
        // Without the link the periodic central work is not created at all, rather than created
        // and left idle.
        EXPECT_EQ(window->findChild<ui::PeriodicCentralWork*>(), nullptr);
        auto* backups = window->findChild<ui::BackupJobs*>();
        ASSERT_NE(backups, nullptr);
        EXPECT_TRUE(backups->backup_timer()->isActive());
        EXPECT_EQ(backups->backup_timer()->interval(), ui::BackupJobs::kBackupCheckIntervalMs);
        // A check runs through the window's jobs.
        backups->run_scheduled_backup_check();
        // Read straight after the call, with no event loop turn, so the check must register its
        // job before it returns.
        EXPECT_TRUE(window->task_scope().is_running(QString::fromLatin1(ui::kScheduledBackupJob)));
        window->close();
        // The backup job may still be running after the close. The window has to stay alive until
        // its jobs are done, or they would outlast what they work on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main.active_jobs().empty(); }, 20000));
        EXPECT_FALSE(backups->backup_timer()->isActive());
    }
    backend.dispose_container();
}

} // namespace
} // namespace velmora::test
