// The calendar dialog at a zoomed font: its month arrows and its tables grow with the text.
#include <algorithm>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include "calendar_dialog_fixture.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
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

    std::unique_ptr<EmployeeAttendanceCalendarDialog> open_at(int percent)
    {
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        font.setPointSizeF(10.0 * percent / 100.0);
        QApplication::setFont(font);
        set_interface_zoom(percent);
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

} // namespace
} // namespace velmora::ui
