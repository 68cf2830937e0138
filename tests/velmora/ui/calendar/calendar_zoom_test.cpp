// The calendar dialog at a zoomed font: its month arrows and its tables grow with the text.
#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "calendar_dialog_fixture.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/ui/calendar/calendar_leave_history.h"
#include "velmora/ui/calendar/calendar_legend.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_panel_parts.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/screen_room.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

using namespace calendar_test;

/// The application font, interface zoom and stylesheet of a zoom, as the main window applies them; the test's font
/// and the 100 % zoom come back after.
class CalendarZoomTest : public CalendarDialogTest
{
protected:
    void TearDown() override
    {
        QApplication::setFont(m_font);
        set_interface_zoom(100);
        CalendarDialogTest::TearDown();
    }

    static void use_zoom(int percent)
    {
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        font.setPointSizeF(10.0 * percent / 100.0);
        QApplication::setFont(font);
        set_interface_zoom(percent);
    }

    std::unique_ptr<EmployeeAttendanceCalendarDialog> open_at(int percent)
    {
        use_zoom(percent);
        auto dialog = make_dialog();
        dialog->setProperty("themeProfile", QStringLiteral("vantorel_light"));
        load_stylesheet(*dialog, {}, QStringLiteral("vantorel_light"), percent, 100);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        settle();
        return dialog;
    }

    QFont m_font = QApplication::font();
};

/// The side of the square around every pixel that differs from the button's corner (its ground): the arrow drawn.
int drawn_side(QToolButton& button)
{
    const QImage image = button.grab().toImage();
    const QRgb ground = image.pixel(0, 0);
    int left = image.width();
    int right = -1;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < left ? 0 : std::max(right - left, bottom - top) + 1;
}

// At the largest zoom on a 1600 by 1000 screen the dialog fits the screen's free area by its own layout: the month's
// summary leaves no empty band between the header and the legend, and the legend and the grid's last week are inside
// the dialog, the last week whole inside the grid.
TEST_F(CalendarZoomTest, FitsASmallScreenWithTheLegendAndTheLastWeekInside)
{
    use_zoom(170);
    auto dialog = make_dialog();
    const QSize room(1600, 1000);
    dialog->setProperty(kScreenRoomProperty, room);
    dialog->setProperty("themeProfile", QStringLiteral("vantorel_dark"));
    load_stylesheet(*dialog, {}, QStringLiteral("vantorel_dark"), 170, 100);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->month_summary()->text().isEmpty(); }, test::kUiWaitMs));
    settle();

    EXPECT_LE(dialog->frameGeometry().width(), room.width());
    EXPECT_LE(dialog->frameGeometry().height(), room.height());
    const auto place = [&](const QWidget* widget) {
        return QRect(widget->mapTo(dialog.get(), QPoint(0, 0)), widget->size());
    };
    const QRect inside = dialog->rect();
    int legend_top = inside.bottom();
    for (const QFrame* chip : dialog->grid()->legend()->attendance_legend_chips()) {
        ASSERT_TRUE(chip->isVisible());
        EXPECT_TRUE(inside.contains(place(chip))) << "a legend chip at " << place(chip).y();
        legend_top = std::min(legend_top, place(chip).top());
    }
    const QRect summary = place(dialog->month_summary());
    EXPECT_LE(legend_top - summary.bottom(), 40) << "an empty band above the legend";

    auto* grid = dialog->findChild<EmployeeStatusCalendarWidget*>()->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    const int last_row = grid->model()->rowCount() - 1;
    const QRect cell = grid->visualRect(grid->model()->index(last_row, 0));
    const QRect last_week(grid->viewport()->mapTo(dialog.get(), cell.topLeft()), cell.size());
    EXPECT_TRUE(inside.contains(last_week)) << "the last week at " << last_week.y() << " of " << inside.height();
    EXPECT_TRUE(grid->viewport()->rect().contains(cell)) << "the last week cut by the grid";

    // Made as tall as the screen by the user: the grid's and the history's panels take the height, not the header,
    // whose rows would stand apart with empty bands around the summary.
    ASSERT_GT(place(dialog->month_summary()).top(), place(dialog->overtime_mode_toggle()).bottom())
        << "the summary must take a row of its own here";
    dialog->resize(dialog->width(), client_room(*dialog).height());
    settle();
    const QRect taller_summary = place(dialog->month_summary());
    EXPECT_LE(taller_summary.height(), 2 * dialog->month_summary()->fontMetrics().lineSpacing());
    EXPECT_LE(place(dialog->grid()->legend()->attendance_legend_chips().front()).top() - taller_summary.bottom(), 40);
}

TEST_F(CalendarZoomTest, MonthArrowsGrowWithTheZoomLikeTheIconButtons)
{
    int drawn_at_100 = 0;
    for (const int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        auto dialog = open_at(percent);
        for (const char* name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
            SCOPED_TRACE(name);
            auto* arrow = dialog->calendar()->findChild<QToolButton*>(QString::fromLatin1(name));
            ASSERT_NE(arrow, nullptr);
            const int icon = zoom_scaled(16, percent);
            EXPECT_EQ(arrow->iconSize(), QSize(icon, icon));
            EXPECT_GE(arrow->width(), zoom_scaled(EmployeeAttendanceCalendarDialog::kMonthArrowWidth, percent));
            // The picture itself grows: the style draws no more than the room inside the button's padding.
            const int drawn = drawn_side(*arrow);
            if (percent == 100) {
                drawn_at_100 = drawn;
            } else {
                EXPECT_GE(drawn, drawn_at_100 * 165 / 100) << "drawn at 100 %: " << drawn_at_100;
            }
        }
    }
}

/// The texts of `columns` that the table draws whole: the column is as wide as the text and the cell's margins.
void expect_whole(const QTableView& table, const std::vector<int>& columns)
{
    const QFontMetrics metrics(table.font());
    for (int row = 0; row < table.model()->rowCount(); ++row) {
        for (const int column : columns) {
            const QString text = table.model()->index(row, column).data().toString();
            EXPECT_GE(table.columnWidth(column), metrics.horizontalAdvance(text) + 6) << text.toStdString();
        }
    }
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible()) << "the table scrolls sideways";
}

RecordCell cell(const QString& text)
{
    RecordCell made;
    made.text = text;
    return made;
}

struct TextRow
{
    QString day;
    QString plan;
    QString note;
};

// A table as wide as the fit says it needs shows its dates and times whole and does not scroll sideways; narrower,
// only the free text gives way, down to its title, and the others stay whole.
TEST_F(CalendarZoomTest, TablesKeepTheirDatesAndTimesWholeAndOnlyTheFreeTextElides)
{
    for (const int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        use_zoom(percent);
        RecordsTableModel<TextRow, QString> model(
            {QStringLiteral("Día"), QStringLiteral("Plan"), QStringLiteral("Motivo")},
            [](const TextRow& row) {
                return RecordRow{cell(row.day), cell(row.plan), cell(row.note)};
            },
            [](const TextRow& row) { return row.day; });
        model.replace_rows({{QStringLiteral("Miercoles (2026-03-04)"),
                             QStringLiteral("6h 00m (360 min)"),
                             QStringLiteral("Cita médica con el especialista de la EPS")},
                            {QStringLiteral("Sabado (2026-03-07)"), QStringLiteral("5h 40m (340 min)"), QString()}});
        QWidget window;
        QTableView* table = calendar_records_table(&model, &window);
        const CalendarColumnFit fit{2, 2, false};
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        table->setFixedSize(calendar_table_needed_width(table, fit), 200);
        settle();
        fit_calendar_table(table, fit);
        settle();
        expect_whole(*table, {0, 1});
        EXPECT_GE(table->columnWidth(2), table->horizontalHeader()->sectionSizeHint(2));

        // Wider: the free text takes the room; no key column shrinks.
        const int day_width = table->columnWidth(0);
        table->setFixedSize(calendar_table_needed_width(table, fit) + 300, 200);
        settle();
        fit_calendar_table(table, fit);
        settle();
        EXPECT_EQ(table->columnWidth(0), day_width);
        expect_whole(*table, {0, 1});
    }
}

// At the opening size the leave history's panel widens so its kinds and dates show whole, beside a grid that keeps
// its least width; only the reason may elide, and the return's phrase among the dates may break onto two lines.
TEST_F(CalendarZoomTest, LeaveHistoryShowsItsDatesWholeAtTheOpeningSize)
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
    for (const int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        auto dialog = open_at(percent);
        dialog->resize(zoom_scaled(EmployeeAttendanceCalendarDialog::kOpeningWidth, percent), 1000);
        settle();
        QTableView* table = dialog->leave_history()->table();
        ASSERT_EQ(table->model()->rowCount(), 3);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                return !table->horizontalScrollBar()->isVisible();
            },
            test::kUiWaitMs));
        expect_whole(*table, {0, 1, 2});
        const QFontMetrics metrics(table->font());
        const int effective_end = table->columnWidth(kLeaveEffectiveEndColumn);
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QString text = table->model()->index(row, kLeaveEffectiveEndColumn).data().toString();
            if (text.contains(QLatin1Char(' ')) && effective_end < metrics.horizontalAdvance(text) + 6) {
                const QRect lines = metrics.boundingRect(QRect(0, 0, effective_end - 6, 1000), Qt::TextWordWrap, text);
                EXPECT_LT(lines.height(), 3 * metrics.height()) << text.toStdString() << " on three lines";
                EXPECT_LE(lines.height(), table->rowHeight(row)) << text.toStdString();
            } else {
                EXPECT_GE(effective_end, metrics.horizontalAdvance(text) + 6) << text.toStdString();
            }
        }
        EXPECT_GE(dialog->main_splitter()->sizes()[0],
                  zoom_scaled(EmployeeAttendanceCalendarDialog::kLeftPanelLeastWidth, percent));
        dialog->close();
    }
}

// Where the panel is short of room for the reason, the return's phrase among the dates breaks onto two lines, in rows
// two lines tall, and gives its room to the reason, rather than keep twice the reason's width on one line.
TEST_F(CalendarZoomTest, TheReturnPhraseBreaksBeforeTheReasonIsCut)
{
    work_day({2026, 3, 9});
    const application::LeavePeriodInput periods[] = {
        {"PERMISSION", {2026, 3, 5}, {2026, 3, 7}, std::string("Trámite familiar")},
        {"PERMISSION", {2026, 3, 9}, {2026, 3, 9}, std::nullopt},
        {"INCAPACITY", {2026, 3, 16}, {2026, 3, 20}, std::string("Incapacidad por gripa")},
    };
    for (const application::LeavePeriodInput& period : periods) {
        test::blocking([&] { services().employee_leaves.register_period(m_ana.id, period, user_id()); });
    }
    struct Case
    {
        int percent;
        QSize room;
        // A screen narrower than the grid's least width and every text whole: the kind and the titles give way.
        bool dates_fit;
    };
    const Case cases[] = {
        {100, QSize(1280, 800), true},
        {170, QSize(1920, 1080), true},
        {170, QSize(1600, 1000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << " % on " << c.room.width() << "x" << c.room.height());
        use_zoom(c.percent);
        auto dialog = make_dialog();
        dialog->setProperty(kScreenRoomProperty, c.room);
        dialog->setProperty("themeProfile", QStringLiteral("premium_light"));
        load_stylesheet(*dialog, {}, QStringLiteral("premium_light"), c.percent, 100);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        settle();
        QTableView* table = dialog->leave_history()->table();
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->model()->rowCount() == 3; }, test::kUiWaitMs));
        settle();
        const auto& view = static_cast<const QAbstractItemView&>(*table);
        const int phrase = table->columnWidth(kLeaveEffectiveEndColumn);
        const int reason = table->columnWidth(kLeaveStretchColumn);
        const int reason_needed = view.sizeHintForColumn(kLeaveStretchColumn);
        EXPECT_FALSE(phrase >= 2 * reason && reason < reason_needed && reason_needed <= phrase + reason)
            << "the effective end takes " << phrase << " px while the reason, cut to " << reason << " px, needs "
            << reason_needed;
        if (c.dates_fit) {
            expect_whole(*table, {0, 1, 2});
        }
        if (phrase < view.sizeHintForColumn(kLeaveEffectiveEndColumn)) {
            EXPECT_GE(table->rowHeight(0), 2 * QFontMetrics(table->font()).height()) << "a broken phrase's row";
            EXPECT_TRUE(table->wordWrap());
        }
        dialog->close();
    }
}

// The negotiation view's breakdown keeps its times, shares and values whole at both zooms; its concept may elide.
TEST_F(CalendarZoomTest, NegotiationBreakdownShowsItsFiguresWhole)
{
    test::blocking([&] { services().settings.set_bool("overtime_negotiation_enabled", true, std::nullopt); });
    application::EmployeeCalendarPage page = crafted_page();
    application::DayCompensationTotals& night = page.day_totals.at({2026, 3, 3});
    night.segments = {{"BASE", "Base", 12'345, 1'234'567.89, 0.744},
                      {"OT_NIGHT_HOLIDAY", "Extra dom/fest nocturna con recargo", 4'250, 987'654.32, 0.256}};
    for (const int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        auto dialog = open_at(percent);
        dialog->resize(zoom_scaled(EmployeeAttendanceCalendarDialog::kOpeningWidth, percent), 1000);
        dialog->overtime_mode_toggle()->setChecked(true);
        dialog->apply_loaded_page(page, true);
        dialog->select_overtime_date(QDate(2026, 3, 3), true);
        QTableView* table = dialog->negotiation_panel()->breakdown_table();
        ASSERT_EQ(table->model()->rowCount(), 2);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                return !table->horizontalScrollBar()->isVisible();
            },
            test::kUiWaitMs));
        expect_whole(*table, {1, 2, 3});
        dialog->close();
    }
}

} // namespace
} // namespace velmora::ui
