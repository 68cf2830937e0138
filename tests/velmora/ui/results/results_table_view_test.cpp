/*
 * Checks that ResultsTableView paints its grid on the same pixels as a plain QTableView, and that
 * ResultsCellDelegate fits columns to the same widths as Qt's default delegate. Both kinds of test
 * use Qt's own widget as the reference: one model feeds the compared views, they get identical
 * settings, and the outcome is compared exactly. The painting tests send each view through
 * set_up() and then painted(), which scrolls it and renders its viewport into an image for
 * differing_pixels() to count.
 */
#include "velmora/ui/results/results_table_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>


#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>

namespace velmora::ui {
namespace {

// A translucent grid colour: a line drawn twice, or a pixel off, shows in the blend.
const QString kStyle = QStringLiteral("QTableView { gridline-color: rgba(200, 30, 30, 0.45); background: #f4f4f4; }");

// One arrangement applied alike to each view under comparison, so that a difference in pixels can
// only come from how the views paint.
struct GridCase
{
    const char* name;
    Qt::LayoutDirection direction;
    // True hides both headers and scrolls by whole items; false keeps the horizontal header and
    // scrolls by pixels.
    bool per_item_without_headers;
    // The model row brought to the top of the viewport before painting; 0 leaves the table
    // unscrolled.
    int scrolled_rows;
    QRegion region; // empty: the whole viewport
};

// The model goes in first because the hidden column and row below need existing sections. A model
// used here must have at least 3 columns and 5 rows.
void set_up(QTableView& view, QStandardItemModel& model, const GridCase& grid)
{
    view.setModel(&model);
    view.setLayoutDirection(grid.direction);
    view.setStyleSheet(kStyle);
    view.setAlternatingRowColors(true);
    view.verticalHeader()->setDefaultSectionSize(23);
    view.horizontalHeader()->setDefaultSectionSize(57);
    // A hidden column and a hidden row make neighbouring lines belong to sections that are not
    // consecutive, which a grid painter has to skip over.
    view.setColumnHidden(2, true);
    view.setRowHidden(4, true);
    if (grid.per_item_without_headers) {
        view.verticalHeader()->hide();
        view.horizontalHeader()->hide();
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    } else {
        view.verticalHeader()->hide();
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    // Tall enough that a column line is longer than one piece, wide enough that the columns end before the edge.
    view.resize(520, 330);
    view.show();
}

// Call it after set_up(), which shows the view. The scroll comes after exposure and before the
// event loop runs, so the image holds the settled layout, not one still pending.
QImage painted(QTableView& view, const GridCase& grid)
{
    // EXPECT and not ASSERT, since a fatal assertion returns no value and cannot stand in a
    // function that returns an image.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.scrollTo(view.model()->index(grid.scrolled_rows, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. White gives both images the same content wherever a
    // partial region leaves them unpainted.
    image.fill(Qt::white);
    view.viewport()->render(&image, {}, grid.region.isEmpty() ? QRegion(view.viewport()->rect()) : grid.region);
    return image;
}

// The loops take their bounds from a alone, so b must have the same size. Views resized alike and
// with the same headers meet that.
int differing_pixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

// Each case paints three views: Qt's grid as the reference, the grid under test, and a table
// without lines that proves the comparison has something to find.
TEST(ResultsTableViewTest, PaintsTheSameGridAsQtOnTheSamePixels)
{
    QStandardItemModel model(40, 7);
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            model.setItem(row, column, new QStandardItem(QStringLiteral("%1:%2").arg(row).arg(column)));
        }
    }
    // With six visible columns of 57 pixels the last one ends at x = 342. In the two-piece update
    // the second rectangle starts at x = 395, so it covers only empty space past the columns,
    // where no row line may appear.
    const GridCase cases[] = {
        {"left to right, scrolled", Qt::LeftToRight, false, 7, {}},
        {"right to left", Qt::RightToLeft, false, 0, {}},
        {"per item without headers", Qt::LeftToRight, true, 3, {}},
        {"an update of two pieces, one past the last column",
         Qt::LeftToRight,
         false,
         2,
         QRegion(10, 15, 140, 120) + QRegion(395, 60, 100, 200)},
    };
    for (const GridCase& grid : cases) {
        SCOPED_TRACE(grid.name);
        QTableView qt_grid;
        ResultsTableView own_grid;
        QTableView no_lines;
        set_up(qt_grid, model, grid);
        set_up(own_grid, model, grid);
        set_up(no_lines, model, grid);
        // NoPen drops the lines but keeps the grid switched on, so the cells keep their geometry
        // and only the lines differ from the reference.
        no_lines.setGridStyle(Qt::NoPen);
        ASSERT_LT(own_grid.horizontalHeader()->length(), own_grid.viewport()->width());
        // This height puts a joint between pieces inside the viewport, the place where a
        // translucent line could be painted twice.
        ASSERT_GT(own_grid.viewport()->height(), 2 * ResultsTableView::kGridPieceHeight);

        const QImage expected = painted(qt_grid, grid);
        const QImage actual = painted(own_grid, grid);
        // Guards against an empty success: two images without any grid would also be equal.
        ASSERT_NE(differing_pixels(expected, painted(no_lines, grid)), 0) << "the case draws no grid at all";
        EXPECT_EQ(differing_pixels(expected, actual), 0);
    }
}

// The model has no items, so what is painted is the alternating row background; a stray line from
// the own view would stand out against it.
TEST(ResultsTableViewTest, WithoutTheGridNothingIsDrawnOverTheCells)
{
    QStandardItemModel model(12, 4);
    const GridCase grid{"no grid", Qt::LeftToRight, false, 0, {}};
    QTableView qt_view;
    ResultsTableView own_view;
    set_up(qt_view, model, grid);
    set_up(own_view, model, grid);
    qt_view.setShowGrid(false);
    own_view.setShowGrid(false);
    EXPECT_EQ(differing_pixels(painted(qt_view, grid), painted(own_view, grid)), 0);
}


// Widths in model column order, so that two views can be compared with a single assertion that
// prints both lists.
std::vector<int> column_widths(const QTableView& view)
{
    std::vector<int> widths;
    for (int column = 0; column < view.model()->columnCount(); ++column) {
        widths.push_back(view.columnWidth(column));
    }
    return widths;
}

// The steps build on each other: a font or padding set in one stays for the next. Widths
// remembered from an earlier step would therefore show up as a difference from the plain view.
TEST(ResultsCellDelegateTest, ColumnsFitTheirTextsAsThePlainDelegateFitsThemThroughFontAndStyleChanges)
{
    // Repeated texts, as a long range repeats its times and rates, and a long one that sets its column's width.
    QStandardItemModel model(60, 3);
    for (int row = 0; row < model.rowCount(); ++row) {
        model.setItem(row, 0, new QStandardItem(row % 2 == 0 ? QStringLiteral("08:00") : QStringLiteral("17:30")));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("35%")));
        model.setItem(row, 2, new QStandardItem(QStringLiteral("$1,000.00")));
    }
    QTableView plain;
    QTableView remembering;
    // A view does not take ownership of its delegate, so the view is also made the parent that
    // deletes it.
    remembering.setItemDelegate(new ResultsCellDelegate(&remembering));
    QFont larger = plain.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.7);
    struct Step
    {
        const char* name;
        std::function<void(QTableView&)> change;
        QString long_text;
    };
    const QString long_text = QStringLiteral("Recargo nocturno festivo");
    // The last step only shortens the text. The column must then shrink, which fails if the widest
    // text seen so far still counts.
    const Step steps[] = {
        {"first fit", [](QTableView&) {}, long_text},
        {"a larger font", [&](QTableView& view) { view.setFont(larger); }, long_text},
        {"wider cell padding",
         [](QTableView& view) { view.setStyleSheet(QStringLiteral("QTableView::item { padding: 0 19px; }")); },
         long_text},
        {"right to left", [](QTableView& view) { view.setLayoutDirection(Qt::RightToLeft); }, long_text},
        {"the long text shortened", [](QTableView&) {}, QStringLiteral("Rec.")},
    };
    for (QTableView* view : {&plain, &remembering}) {
        view->setModel(&model);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->resize(600, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Both views share the model, so one change of text reaches both before either is fitted
        // again.
        model.item(5, 1)->setText(step.long_text);
        for (QTableView* view : {&plain, &remembering}) {
            step.change(*view);
            // Fits at once, so the widths compared below do not depend on a resize still waiting
            // in the event loop.
            view->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
        }
        EXPECT_EQ(column_widths(remembering), column_widths(plain));
    }
}

} // namespace
} // namespace velmora::ui
