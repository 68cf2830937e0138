/*
 * Checks how two parts of the calendar arrange themselves in a given width, using bare widgets
 * with no services or dialog class. The legend is laid out for a width and a mode, and its column
 * count and hidden chips are read back. The month header is placed at changing dialog widths, and
 * the grid row of its summary is read each time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "velmora/ui/calendar/calendar_legend.h"
#include "velmora/ui/calendar/calendar_month_header.h"

namespace velmora::ui {
namespace {

// The count is the size of the grid, empty columns included, and the cast relies on the legend's
// layout being a QGridLayout.
int legend_columns(const CalendarLegend& legend)
{
    return static_cast<QGridLayout*>(legend.widget()->layout())->columnCount();
}

TEST(CalendarLegendTest, ColumnsFollowTheWidthAndTheChipsLeastWidths)
{
    struct Case
    {
        const char* name;
        bool overtime;
        int width;
        /// A first chip wider than the usual 150 pixels, as a zoomed font makes it.
        int first_chip_width;
        // The least widths can lower the count that the width alone would give. With a first chip
        // of 400 in 760 pixels, four columns need 400 + 3 × 150 + 3 × 10 = 880, but three need 720
        // and fit.
        int columns;
    };
    // Four chips of 150 pixels side by side need 4 × 150 + 3 × 10 = 630.
    const Case cases[] = {
        {"attendance wide", false, 760, 150, 4},
        {"attendance below four", false, 759, 150, 2},
        {"attendance at the panel's least width", false, 450, 150, 2},
        {"attendance narrower", false, 449, 150, 1},
        {"attendance with a wide chip", false, 760, 400, 3},
        {"pay colours wide", true, 960, 150, 4},
        {"pay colours below four", true, 959, 150, 3},
        {"pay colours below three", true, 699, 150, 2},
        {"pay colours narrower", true, 449, 150, 1},
        {"pay colours with a wide chip", true, 960, 700, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget panel;
        CalendarLegend legend(QApplication::palette(), &panel);
        // Both sets get their least widths, although each case shows only one, so the outcome does
        // not depend on the font.
        for (const auto* chips : {&legend.attendance_legend_chips(), &legend.overtime_legend_chips()}) {
            for (QFrame* chip : *chips) {
                chip->setMinimumWidth(150);
            }
            chips->front()->setMinimumWidth(c.first_chip_width);
        }
        legend.relayout(c.width, c.overtime);
        EXPECT_EQ(legend_columns(legend), c.columns);
        // The panel is never shown, so isVisible would be false for every chip; isHidden still
        // tells which set the legend has put away.
        for (const QFrame* chip : legend.attendance_legend_chips()) {
            EXPECT_EQ(chip->isHidden(), c.overtime);
        }
        for (const QFrame* chip : legend.overtime_legend_chips()) {
            EXPECT_EQ(chip->isHidden(), !c.overtime);
        }
    }
}

TEST(CalendarMonthHeaderTest, TheSummaryTakesARowOfItsOwnOnlyWhileItDoesNotFitBesideTheTitle)
{
    QWidget dialog;
    auto* root = new QVBoxLayout(&dialog);
    CalendarMonthHeader header(QStringLiteral("Ana Ruiz (E-001)"), true, &dialog);
    root->addLayout(header.layout());
    // Looks the summary up in the header's grid. The row stays -1 if the summary is not in it,
    // which matches neither expected value.
    const auto summary_row = [&] {
        int row = -1;
        int column = -1;
        int row_span = 0;
        int column_span = 0;
        header.layout()->getItemPosition(header.layout()->indexOf(header.month_summary()), &row, &column, &row_span,
                                         &column_span);
        return row;
    };
    header.month_summary()->setText(
        QStringLiteral("Asistencias: 12 | Inasistencias: 3 | Emergencias: 1 | Permisos/Incapacidades: 4"));

    dialog.resize(3000, 200);
    // Called by hand after each resize, as the dialog is never shown. The third step returns to
    // the first width to check that the summary also moves back up.
    header.place_month_summary();
    EXPECT_EQ(summary_row(), 0);
    dialog.resize(500, 200);
    header.place_month_summary();
    EXPECT_EQ(summary_row(), 1);
    dialog.resize(3000, 200);
    header.place_month_summary();
    EXPECT_EQ(summary_row(), 0);
}

} // namespace
} // namespace velmora::ui
