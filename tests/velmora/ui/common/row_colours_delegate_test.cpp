#include "velmora/ui/common/row_colours_delegate.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace velmora::ui {
namespace {

// The height of the text painted in a cell: the rows of pixels that differ from the cell's own grey.
int ink_height(const QImage& cell, const QColor& ground)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < cell.height(); ++y) {
        for (int x = 0; x < cell.width(); ++x) {
            const QColor pixel = cell.pixelColor(x, y);
            if (qAbs(pixel.red() - ground.red()) + qAbs(pixel.green() - ground.green()) +
                    qAbs(pixel.blue() - ground.blue()) >
                90) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// An inactive row's grey cell breaks a long name onto two lines like the other rows where its row has room for them,
// and stays on one line, elided, where it has not.
TEST(RowColoursDelegateTest, AColouredRowWrapsItsTextWhereTheRowHasRoom)
{
    const QString name = QStringLiteral("Turno de fin de semana");
    const QColor grey("#edf1f5");
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem(name);
    item->setBackground(grey);
    item->setForeground(QColor("#4a5562"));
    model.setItem(0, 0, item);
    QTableView table;
    table.setModel(&model);
    table.setItemDelegate(new RowColoursDelegate(&table));
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    table.setShowGrid(false);
    const QFontMetrics metrics(table.font());
    table.setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("Turno de fin")) + 16);
    table.resize(400, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    struct Case
    {
        int row_height;
        bool two_lines;
    };
    for (const Case& c : {Case{2 * metrics.height() + 8, true}, Case{metrics.height() + 8, false}}) {
        SCOPED_TRACE(c.row_height);
        table.setRowHeight(0, c.row_height);
        const QRect cell = table.visualRect(model.index(0, 0));
        const int ink = ink_height(table.viewport()->grab(cell).toImage(), grey);
        EXPECT_EQ(ink > metrics.height() * 3 / 2, c.two_lines)
            << ink << " px of text, a line being " << metrics.height();
        EXPECT_GT(ink, 0);
    }
}

} // namespace
} // namespace velmora::ui
