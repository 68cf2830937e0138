/*
 * Checks which widget each workspace page gets, and that an edit made on one of them reaches the
 * window. A factory wrapped around the placeholder one builds the records pages from a shared
 * context of services, runner, user and callbacks, and hands other pages on to the wrapped
 * factory. The test then voids a check-in on the events page and waits for the change callback to
 * fire.
 */
#include "velmora/ui/markings/records_workspace_pages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "../audit/records_workspace_fixture.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/schedules/schedules_tab.h"

namespace velmora::ui {
namespace {

class RecordsWorkspacePagesTest : public test::RecordsWorkspaceFixture
{
};

TEST_F(RecordsWorkspacePagesTest, BuildsTheRecordsPagesAndLeavesTheRestToTheFallback)
{
    const application::Services services = this->services();
    int changes = 0;
    const WorkspacePageContext context{services, *m_runner, m_user, {}, [&changes] { ++changes; }, {}, {}, {}};
    const WorkspacePageFactory factory = with_records_workspace_pages(placeholder_page_factory());
    QWidget parent;

    auto* events = qobject_cast<EventsTab*>(factory(WorkspacePage::Events, context, &parent));
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->parent(), &parent);
    EXPECT_NE(qobject_cast<AuditTab*>(factory(WorkspacePage::Audit, context, &parent)), nullptr);
    EXPECT_NE(qobject_cast<SchedulesTab*>(factory(WorkspacePage::Schedules, context, &parent)), nullptr);
    EXPECT_NE(qobject_cast<ResultsTab*>(factory(WorkspacePage::Results, context, &parent)), nullptr);
    EXPECT_NE(qobject_cast<PlaceholderWorkspaceTab*>(factory(WorkspacePage::Kiosk, context, &parent)), nullptr);
    // Called directly, without a fallback, the builder answers null for a page it does not handle.
    EXPECT_EQ(build_records_workspace_page(WorkspacePage::Dashboard, context, &parent), nullptr);

    // Autoload is off: the window loads a page when it is first shown.
    EXPECT_FALSE(events->paging().loaded());
    EXPECT_FALSE(m_runner->is_running("events-page-load"));
    EXPECT_FALSE(m_runner->is_running("schedules-load"));
    EXPECT_FALSE(m_runner->is_running("results-load"));

    // Changes reach the window's callback, on a later turn of the event loop.
    const auto ana = add_employee("E-001", "Ana Ruiz");
    const auto check_in = mark(ana, domain::make_date_time(2026, 3, 9, 8, 0), domain::EventType::CHECK_IN);
    events->set_permissions({.can_create = true, .can_edit = true, .can_void_without_reason = true});
    // The real boxes: the question is answered Yes, the confirmation is closed.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick can fall before a box opens or between two boxes, so finding none is normal.
        if (box == nullptr) {
            return;
        }
        // Only the question has a Yes button; button() gives null for the confirmation.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
        } else {
            box->accept();
        }
    });
    // Must tick before the void is requested, because a modal box can hold that call inside its
    // own event loop.
    answer.start(20);
    events->request_void(check_in);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, test::kUiWaitMs));
    // The confirmed void is kept as one pending adjustment request.
    EXPECT_EQ(services.events.list_pending_adjustment_requests().size(), 1u);
}

} // namespace
} // namespace velmora::ui
