/*
 * Checks how workspace pages are put together and how they behave once built. Builders are plugged
 * into a WorkspacePageSet by slot, and the factory taken from it turns a slot, a context and a
 * parent widget into a page. The first test uses small builders to fix the rules for replaced,
 * empty and unplugged slots. The second takes the desktop's own set, checks each page's type,
 * roles and unloaded state, then voids a marking through the events page to see the change reach
 * the context's callback.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "../audit/records_workspace_fixture.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/bootstrap/desktop_client_entry.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/kiosk/kiosk_tab.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/schedules/schedules_tab.h"
#include "velmora/ui/settings/settings_tab.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {
namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class WorkspacePagesTest : public test::RecordsWorkspaceFixture
{
};

TEST_F(WorkspacePagesTest, AnUnpluggedSlotGetsItsPlaceholderAndTheLastPlugOfASlotWins)
{
    // The local hides the method of the same name from its own declaration on, so the call needs
    // this->.
    const application::Services services = this->services();
    const WorkspacePageContext context{services, *m_runner, m_user, {}, {}, {}, {}, {}};
    // Declared after the services and the context, so the pages it owns as a Qt parent are deleted
    // before them.
    QWidget parent;
    WorkspacePageSet pages;
    int first = 0;
    int second = 0;
    // Would both count its run and yield null, so any use of this replaced builder shows in the
    // checks below.
    pages.plug(WorkspacePage::Results, [&first](const WorkspacePageContext&, QWidget*) -> WorkspaceTab* {
        ++first;
        return nullptr;
    });
    pages.plug(WorkspacePage::Results, [&second](const WorkspacePageContext&, QWidget* into) -> WorkspaceTab* {
        ++second;
        return new WorkspaceTab(into);
    });
    // A builder may leave its page out of the window.
    pages.plug(WorkspacePage::Kiosk, [](const WorkspacePageContext&, QWidget*) -> WorkspaceTab* { return nullptr; });
    const WorkspacePageFactory factory = pages.factory();

    WorkspaceTab* results = factory(WorkspacePage::Results, context, &parent);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->parent(), &parent);
    EXPECT_EQ(qobject_cast<PlaceholderWorkspaceTab*>(results), nullptr);
    // The replaced builder is not run at all, and the later one runs once for one page. The extra
    // brackets keep the macro from splitting its arguments at the commas.
    EXPECT_EQ((std::pair{first, second}), (std::pair{0, 1}));
    // Null from a plugged builder is passed on as it is; the placeholder is only for a slot
    // without a builder, such as Employees below.
    EXPECT_EQ(factory(WorkspacePage::Kiosk, context, &parent), nullptr);
    auto* placeholder = qobject_cast<PlaceholderWorkspaceTab*>(factory(WorkspacePage::Employees, context, &parent));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->offers(WorkspaceOperation::RefreshData));
    EXPECT_TRUE(pages.plugged(WorkspacePage::Results));
    // Handing out a placeholder does not make the slot count as plugged.
    EXPECT_FALSE(pages.plugged(WorkspacePage::Employees));
}

TEST_F(WorkspacePagesTest, TheDesktopHostsItsWorkspacePagesAndTheirChangesReachTheWindow)
{
    const application::Services services = this->services();
    int changes = 0;
    // The fifth member is the change callback; counting its calls is how the test sees what would
    // reach the window.
    const WorkspacePageContext context{services, *m_runner, m_user, {}, [&changes] { ++changes; }, {}, {}, {}};
    // Without a central link the update page stays a placeholder.
    const WorkspacePageSet pages = bootstrap::desktop_workspace_pages(std::nullopt);
    EXPECT_FALSE(pages.plugged(WorkspacePage::Update));
    const WorkspacePageFactory factory = pages.factory();
    QWidget parent;

    auto* events = qobject_cast<EventsTab*>(factory(WorkspacePage::Events, context, &parent));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->parent(), &parent);
    EXPECT_NE(qobject_cast<AuditTab*>(factory(WorkspacePage::Audit, context, &parent)), nullptr);
    auto* employees = qobject_cast<EmployeesTab*>(factory(WorkspacePage::Employees, context, &parent));
    ASSERT_NE(employees, nullptr);
    // Looks the page up by the role it plays rather than by its class; null would mean that it
    // does not take part in that role.
    EXPECT_NE(page_role<PermissionedPage>(employees), nullptr);
    EXPECT_FALSE(employees->paging().loaded());
    auto* schedules = qobject_cast<SchedulesTab*>(factory(WorkspacePage::Schedules, context, &parent));
    ASSERT_NE(schedules, nullptr);
    EXPECT_NE(page_role<PermissionedPage>(schedules), nullptr);
    auto* results = qobject_cast<ResultsTab*>(factory(WorkspacePage::Results, context, &parent));
    ASSERT_NE(results, nullptr);
    EXPECT_NE(page_role<CostVisibilityPage>(results), nullptr);
    EXPECT_NE(page_role<EmployeeFilterPage>(results), nullptr);
    EXPECT_NE(qobject_cast<SettingsTab*>(factory(WorkspacePage::Settings, context, &parent)), nullptr);
    auto* dashboard = qobject_cast<DashboardTab*>(factory(WorkspacePage::Dashboard, context, &parent));
    ASSERT_NE(dashboard, nullptr);
    EXPECT_FALSE(dashboard->refresh_in_progress()); // autoload off
    auto* kiosk = qobject_cast<KioskTab*>(factory(WorkspacePage::Kiosk, context, &parent));
    ASSERT_NE(kiosk, nullptr);
    EXPECT_NE(page_role<StationSetupPage>(kiosk), nullptr);
    for (WorkspacePage page : {WorkspacePage::Update}) {
        EXPECT_NE(qobject_cast<PlaceholderWorkspaceTab*>(factory(page, context, &parent)), nullptr)
            << workspace_page_label(page).toStdString();
    }

    // Autoload is off: the window loads a page when it is first shown.
    EXPECT_FALSE(events->paging().loaded());
    // An unfinished load would also report not loaded, so the runner is asked as well whether one
    // is under way.
    EXPECT_FALSE(m_runner->is_running("events-page-load"));
    EXPECT_FALSE(schedules->loaded());
    EXPECT_FALSE(results->loaded());
    EXPECT_FALSE(m_runner->is_running("schedules-load"));
    EXPECT_FALSE(m_runner->is_running("results-load"));

    // Changes reach the window's callback, on a later turn of the event loop.
    const auto ana = add_employee("E-001", "Ana Ruiz");
    const auto check_in = mark(ana, domain::make_date_time(2026, 3, 9, 8, 0), domain::EventType::CHECK_IN);
    // Permissions have to be in place before the void is requested further down.
    events->set_permissions({.can_create = true, .can_edit = true, .can_void_without_reason = true});
    // The real boxes: the question is answered Yes, the confirmation is closed.
    QTimer answer;
    // Runs on each tick and does nothing while no message box is open. A box with a Yes button is
    // taken as the question and gets that answer; one without it is simply accepted, so both boxes
    // are handled in whatever order they open.
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
        } else {
            box->accept();
        }
    });
    // Has to be running before the request: a modal box with its own event loop holds the caller
    // until something inside that loop closes it.
    answer.start(20);
    events->request_void(check_in);
    // The callback comes on a later turn, so the count cannot be checked right after the request;
    // the wait keeps the event loop turning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, test::kUiWaitMs));
    const auto pending =
        test::blocking([&] { return services.events.corrections().list_pending_adjustment_requests(); });
    // The void is stored as one adjustment request still pending, so the single change reported
    // above stands for a real entry.
    ASSERT_EQ(pending.size(), 1u);
}

} // namespace
} // namespace velmora::ui
