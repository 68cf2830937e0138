// Opening the calendar only once its first reading is done, and the sizes of its month bar and week buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "calendar_dialog_fixture.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/ui/calendar/calendar_legend.h"
#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/screen_room.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

using namespace calendar_test;

class CalendarOpeningTest : public CalendarDialogTest
{
protected:
    /// Opens the calendar as the employees tab does and waits until the opening has ended, shown or not. The run
    /// notes what the dialog held when it was shown.
    void open_and_wait()
    {
        QWidget owner;
        m_owner = &owner;
        EmployeeCalendarOptions options;
        options.prompts = &m_prompts;
        options.task_runner = m_runner.get();
        const CalendarUser user{user_id(), QStringLiteral("SUPERVISOR"), std::nullopt};
        const auto run = [this](EmployeeAttendanceCalendarDialog& dialog) {
            ++m_runs;
            const auto& statuses = dialog.calendar()->day_statuses();
            const auto worked = statuses.find(QDate(2026, 3, 2));
            m_worked_day_at_run = worked != statuses.end() ? worked->second : QString();
        };
        ASSERT_TRUE(open_employee_calendar(services(), employee(), user, options, &owner, {}, run));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return owner.findChild<QObject*>(QStringLiteral("employeeCalendarOpening")) == nullptr; },
            test::kUiWaitMs));
    }

    void break_table(const char* statement)
    {
        test::blocking([&] {
            m_container->internals().database->session_scope(
                [&](persistence::Session& session) { session.execute(statement); });
        });
    }

    int m_runs = 0;
    /// The status the worked day had when the dialog was shown.
    QString m_worked_day_at_run;
    /// The window the last opening started from (gone once it returned).
    const QWidget* m_owner = nullptr;
};

TEST_F(CalendarOpeningTest, TheDialogIsShownOnlyOnceItsFirstReadingIsDone)
{
    work_day({2026, 3, 2});
    open_and_wait();
    ASSERT_EQ(m_runs, 1);
    EXPECT_EQ(m_worked_day_at_run, QStringLiteral("attended")) << "the month was read before the dialog was shown";
    EXPECT_TRUE(m_prompts.prompts().empty());
}

TEST_F(CalendarOpeningTest, AFirstReadingThatFailsShowsItsErrorAndOpensNothing)
{
    struct Case
    {
        const char* name;
        const char* statement;
    };
    const Case cases[] = {
        {"the shown weeks", "DROP TABLE attendance_results"},
        {"the weeks and the leave history", "DROP TABLE employee_leave_periods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        break_table(c.statement);
        m_prompts.clear();
        m_runs = 0;
        open_and_wait();
        EXPECT_EQ(m_runs, 0);
        ASSERT_EQ(m_prompts.prompts().size(), 1u);
        EXPECT_EQ(m_prompts.prompts()[0].kind, QStringLiteral("critical"));
        EXPECT_EQ(m_prompts.prompts()[0].title, QStringLiteral("Error"));
        EXPECT_FALSE(m_prompts.prompts()[0].text.isEmpty());
        EXPECT_EQ(m_prompts.prompts()[0].parent, m_owner) << "the window that asked, not the dialog never shown";
    }
}

// At the largest zoom the calendar opened as the employees tab opens it (laid out while its first reading runs,
// before it shows) takes the height its content needs, not the screen's whole height.
TEST_F(CalendarOpeningTest, OpensAtTheHeightItsContentNeedsAtTheLargestZoom)
{
    const QFont font_before = QApplication::font();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.0 * 170 / 100);
    QApplication::setFont(font);
    set_interface_zoom(170);
    QWidget owner;
    load_stylesheet(owner, {}, QStringLiteral("premium_dark"), 170, 100);
    EmployeeCalendarOptions options;
    options.prompts = &m_prompts;
    options.task_runner = m_runner.get();
    int gap = -1;
    int height = 0;
    int screen = 0;
    const auto run = [&](EmployeeAttendanceCalendarDialog& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        settle();
        const auto top_of = [&](const QWidget* widget) {
            return widget->mapTo(&dialog, QPoint(0, 0)).y();
        };
        const QLabel* summary = dialog.month_summary();
        gap = top_of(dialog.grid()->legend()->attendance_legend_chips().front()) - top_of(summary) - summary->height();
        height = dialog.frameGeometry().height();
        screen = screen_room(dialog).height();
    };
    const CalendarUser user{user_id(), QStringLiteral("SUPERVISOR"), std::nullopt};
    ASSERT_TRUE(open_employee_calendar(services(), employee(), user, options, &owner, {}, run));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return owner.findChild<QObject*>(QStringLiteral("employeeCalendarOpening")) == nullptr; },
                        test::kUiWaitMs));
    QApplication::setFont(font_before);
    set_interface_zoom(100);

    EXPECT_GE(gap, 0);
    EXPECT_LE(gap, 40) << "an empty band between the month's summary and the legend";
    // Its content needs about three quarters of the reference screen's 1080 pixels.
    EXPECT_LT(height, screen * 85 / 100) << "as tall as the screen";
}

TEST_F(CalendarDialogTest, TheYearBoxTakesTheSharedSetupAndTheWeekButtonsTheirBounds)
{
    auto dialog = make_dialog();
    auto* year = dialog->calendar()->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    ASSERT_NE(year, nullptr);
    EXPECT_TRUE(year->isAccelerated());
    EXPECT_FALSE(year->keyboardTracking());
    EXPECT_FALSE(year->wrapping());
    EXPECT_EQ(year->minimumWidth(), 78);
    EXPECT_EQ(year->alignment(), Qt::AlignCenter);
    EXPECT_EQ(year->toolTip(), QStringLiteral("Seleccionar año"));

    // At the normal zoom (the tests' 10-point font) the buttons are 62 to 88 pixels wide, whatever their text.
    struct Case
    {
        const char* name;
        std::int64_t remaining_minutes;
        QString text;
        int width;
    };
    const Case cases[] = {
        {"short text", 60, QStringLiteral("1h"), 62},
        {"very long text", 1'000'000'020, QStringLiteral("16666667h"), 88},
    };
    dialog->show();
    dialog->overtime_mode_toggle()->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        application::EmployeeCalendarPage page = crafted_page();
        page.weeks.begin()->second.remaining_minutes = c.remaining_minutes;
        dialog->apply_loaded_page(page, true);
        const QPushButton* button = dialog->grid()->weekly_compensation_buttons()[1];
        ASSERT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), c.text);
        for (const QPushButton* each : dialog->grid()->weekly_compensation_buttons()) {
            EXPECT_EQ(each->width(), c.width);
        }
    }
}

} // namespace
} // namespace velmora::ui
