/*
 * Checks the calendar's widgets one at a time by painting them into transparent images and reading
 * single pixels, or by asking them for widths, lines and size hints. The helpers come first: a
 * calendar subclass that paints one cell by date, a colour blend for translucent layers, and a
 * comparison with small tolerances. The calendar tests hand over statuses or compositions, switch
 * the display mode, and then compare paint and table properties. Where a test wants to prove that
 * something is absent, it compares with the same cell painted without it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTableView>

#include "velmora/ui/calendar/calendar_summary_label.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"

namespace velmora::ui {
namespace {

// Opens the protected paintCell to the tests, so a cell can be painted by date without showing the
// calendar or working out where the cell lies in the grid.
class PaintableCalendar : public EmployeeStatusCalendarWidget
{
public:
    PaintableCalendar()
        : EmployeeStatusCalendarWidget(calendar_status_formats())
    {}

    QImage paint(const QDate& date, const QSize& size = {60, 52}) const
    {
        // The image starts fully transparent, so the alpha read back is that of the cell's own
        // painting, and 0 means nothing was drawn at that pixel.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintCell(&painter, QRect(QPoint(0, 0), size), date);
        return image;
    }
};

/// `top` at its alpha painted over `bottom` at its alpha.
QColor over(const QColor& top, const QColor& bottom)
{
    // The bottom layer counts only through what the top lets by. Alpha 235 over alpha 46 gives
    // 0.9216 + 0.1804 * 0.0784 = 0.9357, which is 239 of 255. At least one colour must have some
    // alpha, since two fully transparent ones would divide by zero.
    const double at = top.alphaF();
    const double ab = bottom.alphaF() * (1.0 - at);
    const double a = at + ab;
    const auto mix = [&](double t, double b) { return static_cast<int>((t * at + b * ab) / a + 0.5); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()),
                  static_cast<int>(a * 255 + 0.5));
}

// Compares the channels within 2 and the alpha within 1, which absorbs the rounding of blending.
// The wanted alpha is a parameter of its own; the alpha carried by `expected` is ignored.
void expect_colour(const QColor& actual, const QColor& expected, int alpha)
{
    EXPECT_NEAR(actual.alpha(), alpha, 1);
    EXPECT_NEAR(actual.red(), expected.red(), 2);
    EXPECT_NEAR(actual.green(), expected.green(), 2);
    EXPECT_NEAR(actual.blue(), expected.blue(), 2);
}

TEST(CalendarWidthsTest, LargestRemainderAddsUpToTheWidth)
{
    struct Case
    {
        int width;
        std::vector<double> weights;
        std::vector<int> expected;
    };
    // Forty pixels over 21 equal weights are 1.9 each: the floors use up 21, and the remaining 19
    // go one by one to the first 19 entries.
    std::vector<int> nineteen_twos(19, 2);
    nineteen_twos.push_back(1);
    nineteen_twos.push_back(1);
    // Rounded-down shares come first, then the leftover pixels go to the largest remainders, the
    // earlier entry winning a tie. For width 3 and weights 5, 1, 1, 1 the shares are 1.875 and
    // three times 0.375, so the floors are 1, 0, 0, 0 and the two spare pixels go to the first and
    // second. A negative weight counts as zero, and weights without a positive sum give all zeros
    // rather than a division by zero.
    const Case cases[] = {
        {100, {1, 1, 1}, {34, 33, 33}},
        {5, {1, 1, 1, 1}, {2, 1, 1, 1}},
        {3, {5, 1, 1, 1}, {2, 1, 0, 0}},
        {40, std::vector<double>(21, 1.0), nineteen_twos},
        {0, {1, 2}, {0, 0}},
        {50, {0, 0}, {0, 0}},
        {10, {-3, 1}, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(EmployeeStatusCalendarWidget::distributed_proportional_widths(c.width, c.weights), c.expected);
    }
}

TEST(CalendarWidthsTest, TwoColourSegmentIsStripedWithASeparator)
{
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the pixels are read.
        QPainter painter(&image);
        EmployeeStatusCalendarWidget::fill_multicolor_segment(
            painter, QRect(0, 0, 5, 4), {QStringLiteral("#4c9b4a"), QStringLiteral(" "), QStringLiteral("#2d6aa8")},
            true);
    }
    // The blank colour in the list takes no stripe. Five pixels over the two real colours split 3
    // and 2, so pixels 0 to 2 are the first stripe and pixels 3 and 4 the second.
    expect_colour(image.pixelColor(0, 1), QColor("#4c9b4a"), 235);
    expect_colour(image.pixelColor(1, 1), QColor("#4c9b4a"), 235);
    expect_colour(image.pixelColor(3, 1), QColor("#2d6aa8"), 235);
    expect_colour(image.pixelColor(4, 1), QColor("#2d6aa8"), 235);
    // The third pixel ends the first stripe and carries the white separator over it.
    const QColor separator = image.pixelColor(2, 1);
    // Red above 76 also rules out the second colour, whose red is only 45; blue alone would not,
    // since that colour's blue is higher than the first one's.
    EXPECT_GT(separator.red(), QColor("#4c9b4a").red());
    EXPECT_GT(separator.blue(), QColor("#4c9b4a").blue());
}

// September 2025 with an attended day, a status without format and an attended day of August on the grid.
void show_september_statuses(PaintableCalendar& calendar)
{
    calendar.setCurrentPage(2025, 9);
    calendar.set_day_statuses({{QDate(2025, 9, 2), QStringLiteral("attended")},
                               {QDate(2025, 9, 3), QStringLiteral("inactive")},
                               {QDate(2025, 8, 30), QStringLiteral("attended")}});
}

TEST(StatusCalendarTest, PaintsChipsOnlyForFormattedStatuses)
{
    PaintableCalendar calendar;
    show_september_statuses(calendar);
    // All the chip checks read the same point, at half the height and near the left side of the 60
    // by 52 cell, so the figures can be compared between days and modes.
    expect_colour(calendar.paint(QDate(2025, 9, 2)).pixelColor(8, 26), QColor("#2da66f"), 235);
    // The chip is as strong on a neighbouring month's day.
    expect_colour(calendar.paint(QDate(2025, 8, 30)).pixelColor(8, 26), QColor("#2da66f"), 235);
    EXPECT_EQ(calendar.paint(QDate(2025, 9, 3)).pixelColor(8, 26).alpha(), 0);

    // The mode is trimmed and lowercased before it is matched, so this spelling selects the
    // compensation view.
    calendar.set_display_mode(QStringLiteral(" COMPENSATION "));
    EXPECT_EQ(calendar.display_mode(), QStringLiteral("compensation"));
    // Unlike in the status view, a neighbouring month's chip is fainter here: alpha 110 instead of
    // 235.
    expect_colour(calendar.paint(QDate(2025, 8, 30)).pixelColor(8, 26), QColor("#2da66f"), 110);
    // A status without format gets the neutral surface in this view.
    EXPECT_EQ(calendar.paint(QDate(2025, 9, 3)).pixelColor(8, 26).alpha(), 228);
    // An unknown mode falls back to the status view; the calendar does not stay in the mode it
    // had.
    calendar.set_display_mode(QStringLiteral("weekly"));
    EXPECT_EQ(calendar.display_mode(), QStringLiteral("status"));
}

// The layout check exempts a chip's text only over that cell's own status colour at the alpha it is painted with.
TEST(StatusCalendarTest, NamesEachChipColourAtItsPaintedAlphaForTheLayoutCheck)
{
    PaintableCalendar calendar;
    show_september_statuses(calendar);
    const auto* table = calendar.findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    // Reads the property anew on each call, so the same lambda shows the state after every change
    // of mode or page.
    const auto listed = [table] { return table->property("specifiedCellColours").toStringList(); };
    // September 2025 starts on a Monday, so its grid opens a week earlier: the 2nd is row 2, column 1.
    // The neighbouring month's chip (August 30th, row 1, column 5) is as strong, with the status's own text: a chip,
    // not a faded number.
    const auto faded = [table] { return table->property("fadedCells").toStringList(); };
    // An entry is row, column and colour with the alpha first: eb is 235, the alpha the paint test
    // reads. Row 0 holds the day names, so weeks start at row 1. The inactive day, at row 2 and
    // column 2, has no chip and so no entry.
    EXPECT_EQ(listed(), (QStringList{QStringLiteral("1,5:#eb2da66f"), QStringLiteral("2,1:#eb2da66f")}));
    EXPECT_FALSE(faded().contains(QStringLiteral("1,5")));
    EXPECT_TRUE(faded().contains(QStringLiteral("1,0")));
    calendar.set_display_mode(QStringLiteral("compensation"));
    // Faded there, the tile takes an ink of its own, which the check reads like any text.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("2,1:#d22da66f")});
    EXPECT_FALSE(faded().contains(QStringLiteral("1,5")));
    EXPECT_TRUE(faded().contains(QStringLiteral("1,0")));
    // October's grid runs from 29 September to 9 November and holds none of the three dates, so
    // the list must empty with the page change alone.
    calendar.setCurrentPage(2025, 10);
    EXPECT_TRUE(listed().isEmpty());
}

// Clearing takes the chips and the bars off the grid, as if none had been handed.
TEST(StatusCalendarTest, ClearingTakesTheChipsAndBarsOffTheGrid)
{
    PaintableCalendar calendar;
    show_september_statuses(calendar);
    const auto* table = calendar.findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    calendar.clear_day_statuses();
    EXPECT_TRUE(calendar.day_statuses().empty());
    EXPECT_EQ(calendar.paint(QDate(2025, 9, 2)).pixelColor(8, 26).alpha(), 0);
    EXPECT_TRUE(table->property("specifiedCellColours").toStringList().isEmpty());

    calendar.set_display_mode(QStringLiteral("compensation"));
    // Taken after the mode switch, because the mode changes the tile itself; an image from the
    // status view would differ even without a bar.
    const QImage without_bar = calendar.paint(QDate(2025, 9, 2));
    calendar.set_day_compositions(
        {{QDate(2025, 9, 2), DayComposition{{PaintedSegment{120, {QStringLiteral("#4c9b4a")}, {}}}, 120}}});
    // Guards the last comparison: if bars were not painted at all, the cell after clearing would
    // equal this image for the wrong reason.
    EXPECT_NE(calendar.paint(QDate(2025, 9, 2)), without_bar) << "the comparison sees a bar";
    calendar.clear_day_compositions();
    EXPECT_TRUE(calendar.day_compositions().empty());
    EXPECT_EQ(calendar.paint(QDate(2025, 9, 2)), without_bar);
}

TEST(StatusCalendarTest, CompensationBarNeedsMinutesAndRoom)
{
    PaintableCalendar calendar;
    calendar.setCurrentPage(2025, 9);
    calendar.set_display_mode(QStringLiteral("compensation"));
    // A transparent track leaves the segment's own colour.
    QPalette palette = calendar.palette();
    palette.setColor(QPalette::Midlight, Qt::transparent);
    calendar.setPalette(palette);
    // Both days get the same 120-minute segment; only the day total differs, 120 against 0, so the
    // missing bar on the 3rd can come only from its total.
    const PaintedSegment base{120, {QStringLiteral("#4c9b4a")}, {}};
    calendar.set_day_compositions({{QDate(2025, 9, 2), DayComposition{{base}, 120}},
                                   {QDate(2025, 9, 3), DayComposition{{base}, 0}}});
    const QPoint in_bar(20, 32);
    QColor green("#4c9b4a");
    green.setAlpha(235);
    const QImage with_bar = calendar.paint(QDate(2025, 9, 2));
    const QImage no_total = calendar.paint(QDate(2025, 9, 3));
    // Lower than 43 pixels: no bar.
    const QImage too_low = calendar.paint(QDate(2025, 9, 2), QSize(60, 42));
    // Nearly opaque green over the tile.
    const QColor painted = with_bar.pixelColor(in_bar);
    // The segment alone would have alpha 235; the tile beneath adds to it, hence the higher bound
    // and the wide colour tolerance of 12.
    EXPECT_GE(painted.alpha(), 240);
    EXPECT_NEAR(painted.red(), green.red(), 12);
    EXPECT_NEAR(painted.green(), green.green(), 12);
    EXPECT_NEAR(painted.blue(), green.blue(), 12);

    // "No bar" is the same cell painted without any composition, pixel for pixel.
    calendar.set_day_compositions({});
    EXPECT_NE(with_bar, calendar.paint(QDate(2025, 9, 2))) << "the comparison sees a bar";
    EXPECT_EQ(no_total, calendar.paint(QDate(2025, 9, 3)));
    EXPECT_EQ(too_low, calendar.paint(QDate(2025, 9, 2), QSize(60, 42)));
}

TEST(CompensationBarTest, PaintsTheSegmentsOverTheTrack)
{
    // Two segments of 30 out of 60 minutes halve the 100 pixels, so x = 25 and x = 75 are the
    // middles of the red and the grey half.
    EmployeeCompensationBarWidget bar({PaintedSegment{30, {}, QStringLiteral("#d9485f")},
                                       PaintedSegment{30, {}, QString()}},
                                      60);
    bar.resize(100, 16);
    EXPECT_EQ(bar.height(), 16);
    EXPECT_EQ(bar.objectName(), QStringLiteral("employeeWeeklyCompDayTileBar"));
    QImage image(100, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the image
    // and hide the translucent alphas.
    bar.render(&image, {}, {}, QWidget::DrawChildren);
    const QColor track(255, 255, 255, 46);
    QColor red("#d9485f");
    red.setAlpha(235);
    QColor grey("#6b7280");
    grey.setAlpha(235);
    const QColor expected_red = over(red, track);
    expect_colour(image.pixelColor(25, 8), expected_red, expected_red.alpha());
    // A segment without colours is grey.
    const QColor expected_grey = over(grey, track);
    expect_colour(image.pixelColor(75, 8), expected_grey, expected_grey.alpha());

    // A total without segments still paints the track, whose alpha of 46 is then read undiluted.
    bar.set_data({}, 60);
    image.fill(Qt::transparent);
    bar.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(50, 8).alpha(), 46);
}

TEST(SummaryLabelTest, WrapsOnlyBetweenPartsSoNoCountStandsAlone)
{
    SegmentWrapLabel label;
    label.setText(QStringLiteral("Asistencias: 12 | Inasistencias: 3 | Emergencias: 0 | Permisos/Incapacidades: 8"));
    const QFontMetrics metrics = label.fontMetrics();
    const int widest_part = metrics.horizontalAdvance(QStringLiteral("Permisos/Incapacidades: 8"));
    const int whole = metrics.horizontalAdvance(label.text());
    EXPECT_EQ(label.lines_for(whole), QStringList{label.text()});
    // Covers widths from the widest part up to just under the whole text. Below the widest part
    // even a single part would not fit its line, and at the whole width one line is enough.
    for (int width = widest_part; width < whole; width += 7) {
        SCOPED_TRACE(width);
        const QStringList lines = label.lines_for(width);
        EXPECT_GT(lines.size(), 1);
        // Joining the lines with the separator must give the text back, so wrapping drops a
        // separator only where it breaks and loses no part.
        EXPECT_EQ(lines.join(QStringLiteral(" | ")), label.text());
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), width);
            for (const QString& part : line.split(QStringLiteral(" | "))) {
                EXPECT_TRUE(part.contains(QStringLiteral(": "))) << part.toStdString();
            }
        }
        EXPECT_EQ(label.heightForWidth(width), static_cast<int>(lines.size()) * metrics.lineSpacing());
    }
    // One pixel more than the widest part, so at its smallest width the label still holds every
    // part whole.
    EXPECT_EQ(label.minimumSizeHint().width(), widest_part + 1);
}

TEST(ViewSwitchTest, LabelsSizeAndDisabledOpacity)
{
    // A label of spaces and an empty one are both replaced by the default texts.
    EmployeeCalendarViewSwitch blank(QStringLiteral("  "), QString());
    EXPECT_EQ(blank.labels().first, QStringLiteral("Asistencia"));
    EXPECT_EQ(blank.labels().second, QStringLiteral("Negociación"));
    EXPECT_EQ(blank.sizeHint(), QSize(270, 46));
    EXPECT_EQ(blank.minimumSizeHint(), blank.sizeHint());

    const QString long_label(QStringLiteral("Una etiqueta bastante larga para el interruptor"));
    EmployeeCalendarViewSwitch wide(long_label, QStringLiteral("B"));
    // Both halves take the width of the longer label, so the short "B" gets as much room as the
    // long text. The fixed 270 is only the least width.
    EXPECT_EQ(wide.sizeHint().width(), 2 * QFontMetrics(wide.font()).horizontalAdvance(long_label) + 108);
    EXPECT_EQ(wide.sizeHint().height(), 46);

    blank.resize(blank.sizeHint());
    blank.setChecked(true);
    // The widget is not shown, and the position must be at its end at once, or the pixel below
    // would be read from a thumb still on its way.
    EXPECT_DOUBLE_EQ(blank.thumb_position(), 1.0);
    const QPoint thumb(blank.width() - 40, 10);
    QImage enabled(blank.size(), QImage::Format_ARGB32);
    enabled.fill(Qt::transparent);
    blank.render(&enabled, {}, {}, QWidget::DrawChildren);
    expect_colour(enabled.pixelColor(thumb), QColor("#2d6aa8"), 255);
    blank.setEnabled(false);
    QImage disabled(blank.size(), QImage::Format_ARGB32);
    disabled.fill(Qt::transparent);
    blank.render(&disabled, {}, {}, QWidget::DrawChildren);
    // The thumb still shows its side, see-through at opacity 0.62.
    const QColor faded = disabled.pixelColor(thumb);
    // Opacity 0.62 of 255 is about 158, so 150 to 250 accepts the faded thumb and rejects an
    // opaque one.
    EXPECT_GT(faded.alpha(), 150);
    EXPECT_LT(faded.alpha(), 250);
    // Fading keeps the hue: the thumb's blue is 168 against a red of 45. The same test, reversed,
    // at x = 40 shows that the other half is not coloured as the chosen side.
    EXPECT_GT(faded.blue(), faded.red() + 30);
    EXPECT_LT(disabled.pixelColor(40, 10).blue(), disabled.pixelColor(40, 10).red() + 30);
}

} // namespace
} // namespace velmora::ui
