/*
 * Checks how change notices reach the pages of the main window, with recording pages that log the
 * calls made on them. A notice starts the coalescing timer; when it ends, the visible page is
 * refreshed and the other affected pages are marked dirty until they are next shown. The tests
 * send a burst of one kind, a single structure change and a mix of both, then compare the logged
 * calls and the dirty marks.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "main_window_fixture.h"
#include "velmora/ui/shell/change_propagation.h"
#include "velmora/ui/shell/page_host.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

class MainWindowChangesTest : public MainWindowTest
{
};

TEST_F(MainWindowChangesTest, ABurstOfAttendanceNoticesRefreshesTheVisiblePageOnceAfterTheLast)
{
    ui::MainWindow& window = open_admin_window();
    RecordingWorkspaceTab& dashboard = page(WorkspacePage::Dashboard);
    // Drops what the page logged while the window opened, so that its whole call list can be
    // compared below.
    dashboard.clear();

    // Each notice restarts the coalescing wait; nothing is refreshed before it ends.
    ui::ChangeCoalescer& changes = window.change_coalescer();
    for (int notice = 0; notice < 3; ++notice) {
        window.on_attendance_changed();
        ASSERT_TRUE(changes.timer()->isActive());
        EXPECT_TRUE(changes.timer()->isSingleShot());
        EXPECT_EQ(changes.timer()->interval(), ui::ChangeCoalescer::kDelayMs);
    }
    // The loop above never goes back to the event loop, so the timer cannot have fired yet.
    EXPECT_EQ(dashboard.count(QStringLiteral("refresh_data_silently")), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard.count(QStringLiteral("refresh_data_silently")) > 0; }, 20000));
    // Nothing is left pending, so no second refresh can follow.
    EXPECT_FALSE(changes.pending());
    EXPECT_FALSE(changes.timer()->isActive());
    // Comparing the whole list also rules out calls of other kinds, which a count of one name
    // would miss.
    EXPECT_EQ(dashboard.calls(), QStringList{QStringLiteral("refresh_data_silently")});

    for (WorkspacePage dirty : {WorkspacePage::Events, WorkspacePage::Results, WorkspacePage::Audit}) {
        SCOPED_TRACE(ui::workspace_page_label(dirty).toStdString());
        EXPECT_TRUE(window.pages().is_dirty(dirty));
    }
    EXPECT_FALSE(window.pages().is_dirty(WorkspacePage::Employees));
    EXPECT_FALSE(window.pages().is_dirty(WorkspacePage::Schedules));
}

TEST_F(MainWindowChangesTest, AStructureChangeRefreshesTheEmployeesPageAndMarksTheOthersForTheirNextShowing)
{
    ui::MainWindow& window = open_admin_window();
    switch_to(WorkspacePage::Employees);
    RecordingWorkspaceTab& employees = page(WorkspacePage::Employees);
    // Showing the page gave it its first refresh, so the notice below has to bring the count from
    // 1 to 2.
    ASSERT_EQ(employees.count(QStringLiteral("refresh_data")), 1);

    window.on_structure_changed();
    // The recording employees page does not offer the silent refresh, so the plain one is expected
    // here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return employees.count(QStringLiteral("refresh_data")) == 2; }, 5000));

    const WorkspacePage others[] = {WorkspacePage::Dashboard,
                                    WorkspacePage::Events,
                                    WorkspacePage::Schedules,
                                    WorkspacePage::Results,
                                    WorkspacePage::Audit};
    for (WorkspacePage other : others) {
        SCOPED_TRACE(ui::workspace_page_label(other).toStdString());
        EXPECT_TRUE(window.pages().is_dirty(other));
    }
    for (WorkspacePage other : others) {
        SCOPED_TRACE(ui::workspace_page_label(other).toStdString());
        // A page not shown before is built by this page() call, ahead of the switch. The
        // difference of one is thus the refresh that comes with the showing.
        const int before = page(other).count(QStringLiteral("refresh_data"));
        switch_to(other);
        EXPECT_EQ(page(other).count(QStringLiteral("refresh_data")), before + 1);
        EXPECT_FALSE(window.pages().is_dirty(other));
    }
}

TEST_F(MainWindowChangesTest, StructureAndAttendanceTogetherHandleOnlyTheStructureList)
{
    ui::MainWindow& window = open_admin_window();
    // The structure notice sits between two attendance notices, so neither an earlier nor a later
    // one may replace it.
    window.on_attendance_changed();
    window.on_structure_changed();
    window.on_attendance_changed();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page(WorkspacePage::Dashboard).count(QStringLiteral("refresh_data_silently")) > 0; }, 20000));
    EXPECT_FALSE(window.change_coalescer().pending());
    EXPECT_EQ(page(WorkspacePage::Dashboard).count(QStringLiteral("refresh_data_silently")), 1);
    // Attendance alone leaves these two pages unmarked, as the burst test shows, so their marks
    // prove that the structure list was used.
    EXPECT_TRUE(window.pages().is_dirty(WorkspacePage::Employees));
    EXPECT_TRUE(window.pages().is_dirty(WorkspacePage::Schedules));

    // The results page rebuilds its employee filter before its silent refresh when it is the one shown.
    switch_to(WorkspacePage::Results);
    // The switch may log calls of its own, which would spoil the exact comparison below.
    page(WorkspacePage::Results).clear();
    window.refresh_or_mark_dirty(WorkspacePage::Results, true);
    EXPECT_EQ(page(WorkspacePage::Results).calls(),
              (QStringList{QStringLiteral("refresh_employee_filter"), QStringLiteral("refresh_data_silently")}));
}

} // namespace
} // namespace velmora::test
