// The leave history's table at a large zoom on a small screen: its row buttons stay in view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "calendar_dialog_fixture.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/ui/calendar/calendar_leave_history.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/common/screen_room.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

using namespace calendar_test;

constexpr int kActionColumn = 5;

class CalendarLeaveHistoryFitTest : public CalendarDialogTest
{
protected:
    void TearDown() override
    {
        QApplication::setFont(m_font);
        set_interface_zoom(100);
        CalendarDialogTest::TearDown();
    }

    /// The dialog at `percent` as the main window zooms it, on a screen whose free area is `room`.
    std::unique_ptr<EmployeeAttendanceCalendarDialog> open_at(int percent, const QSize& room)
    {
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        font.setPointSizeF(10.0 * percent / 100.0);
        QApplication::setFont(font);
        set_interface_zoom(percent);
        auto dialog = make_dialog();
        dialog->setProperty(kScreenRoomProperty, room);
        dialog->setProperty("themeProfile", QStringLiteral("premium_light"));
        load_stylesheet(*dialog, {}, QStringLiteral("premium_light"), percent, 100);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        settle();
        return dialog;
    }

    QFont m_font = QApplication::font();
};

// At 170 % on a 1600 by 1000 screen the panel cannot widen to every text whole: the titles go onto two lines, the
// return's phrase breaks and the reason gives way, elided, so the delete column lies inside the table's view and
// nothing scrolls sideways; the dates stay whole. At 100 % the same holds with every text whole.
TEST_F(CalendarLeaveHistoryFitTest, TheDeleteColumnStaysInViewOnASmallScreenAtTheLargestZoom)
{
    work_day({2026, 3, 9});
    const application::LeavePeriodInput periods[] = {
        {"PERMISSION", {2026, 3, 5}, {2026, 3, 7}, std::string("Trámite familiar con la notaría del municipio")},
        {"PERMISSION", {2026, 3, 9}, {2026, 3, 9}, std::nullopt},
        {"INCAPACITY", {2026, 3, 16}, {2026, 3, 20}, std::string("Incapacidad por gripa")},
    };
    for (const application::LeavePeriodInput& period : periods) {
        test::blocking([&] { services().employee_leaves.register_period(m_ana.id, period, user_id()); });
    }
    for (const int percent : {170, 100}) {
        SCOPED_TRACE(percent);
        auto dialog = open_at(percent, QSize(1600, 1000));
        QTableView* table = dialog->leave_history()->table();
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 3; }, test::kUiWaitMs));
        settle();

        const int action_left = table->columnViewportPosition(kActionColumn);
        EXPECT_GE(action_left, 0);
        EXPECT_LE(action_left + table->columnWidth(kActionColumn), table->viewport()->width())
            << "the delete column ends past the view's " << table->viewport()->width() << " px";
        EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width())
            << "the table is wider than its view";
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << "the table scrolls sideways";

        const QFontMetrics metrics(table->font());
        bool ended_on_return = false;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            for (const int column : {1, 2}) {
                const QString date = table->model()->index(row, column).data().toString();
                EXPECT_GE(table->columnWidth(column), metrics.horizontalAdvance(date) + 6) << date.toStdString();
            }
            ended_on_return |= table->model()->index(row, kLeaveEffectiveEndColumn).data().toString() ==
                               QStringLiteral("Termino por regreso");
        }
        EXPECT_TRUE(ended_on_return);
        dialog->close();
    }
}

} // namespace
} // namespace velmora::ui
