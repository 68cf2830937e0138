/*
 * Runs the client through its start-up and sign-in and inspects the main window that comes out.
 * SetUp creates an administrator in a container of its own, disposes of it and registers the
 * handler that fills in the login dialog. The lambda given to run_client notes what it finds in
 * flags, queues the close and only then enters the event loop. The flags are checked after the
 * client has returned.
 */
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "startup_fixture.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/shell/update_offer_panel.h"

namespace velmora::test {
namespace {

constexpr const char* kPassword = "Clave-Segura-2024";

// Finds the window through Qt's list of top-level widgets, passing over hidden ones. The result is
// null when no main window is on screen.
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
        // This container serves only to store the account, and is disposed of before the client
        // starts.
        bootstrap::ContainerClientBackend backend(m_options);
        backend.build_container(std::make_shared<application::AppClock>(false));
        backend.services().auth.create_initial_admin("admin", "Ana Administradora", kPassword);
        backend.dispose_container();
        then([](QDialog& dialog) {
            type_into(dialog, "loginUsernameEdit", "admin");
            type_into(dialog, "loginPasswordEdit", kPassword);
            return true;
        });
    }
};

TEST_F(DesktopWiringTest, TheSignedInWindowHostsTheRealPagesAndRunsThePeriodicWorkUntilItCloses)
{
    // All flags start as false, so a client that never reaches the lambda fails the expectations
    // below.
    bool window_found = false;
    bool markings_real = false;
    bool audit_real = false;
    bool update_real = false;
    bool dashboard_placeholder = false;
    bool work_running = false;
    bool first_sync_scheduled = false;
    bool work_stopped_on_close = false;

    const int code = run_client([&] {
        ui::MainWindow* window = shown_main_window();
        window_found = window != nullptr;
        // Without a window there would be nothing to close and end the event loop, so the run ends
        // here with code 1.
        if (window == nullptr) {
            return 1;
        }
        markings_real = qobject_cast<ui::EventsTab*>(window->page(ui::WorkspacePage::Events)) != nullptr;
        audit_real = qobject_cast<ui::AuditTab*>(window->page(ui::WorkspacePage::Audit)) != nullptr;
        update_real = qobject_cast<ui::UpdateOfferPanel*>(window->page(ui::WorkspacePage::Update)) != nullptr;
        dashboard_placeholder =
            qobject_cast<ui::PlaceholderWorkspaceTab*>(window->page(ui::WorkspacePage::Dashboard)) != nullptr;
        // The pointer turns null if the object is destroyed during the close, which the check
        // after close() allows for.
        QPointer<ui::PeriodicCentralWork> work = window->findChild<ui::PeriodicCentralWork*>();
        if (work) {
            work_running = work->control_sync_timer()->isActive() && work->backup_timer()->isActive();
            first_sync_scheduled = work->next_control_sync_timer()->isActive();
        }
        // The close stops the loop before anything else, even while the window waits for its jobs.
        QTimer::singleShot(0, window, [&, window, work] {
            window->close();
            // Read in the same turn as close(), so the three timers must have been stopped before
            // that call returned.
            work_stopped_on_close = work && !work->control_sync_timer()->isActive() &&
                                    !work->backup_timer()->isActive() && !work->next_control_sync_timer()->isActive();
        });
        return QApplication::exec();
    });

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(window_found);
    EXPECT_TRUE(markings_real);
    EXPECT_TRUE(audit_real);
    EXPECT_TRUE(update_real);
    EXPECT_TRUE(dashboard_placeholder);
    EXPECT_TRUE(work_running);
    EXPECT_TRUE(first_sync_scheduled);
    EXPECT_TRUE(work_stopped_on_close);
}

} // namespace
} // namespace velmora::test
