#include "velmora/ui/common/pinned_columns.h"

#include <vector>

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/table_actions_delegate.h"

namespace velmora::ui {
namespace {

constexpr int kState = 3;
constexpr int kActions = 4;

// Twenty schedules with wide free columns, their state and one row button.
struct WideTable
{
    QStandardItemModel model{20, 5};
    QTableView table;
    std::vector<int> clicked_rows;
    TableActionsDelegate* delegate = nullptr;

    WideTable()
    {
        model.setHorizontalHeaderLabels({"Nombre", "Entrada", "Salida", "Estado", "Accion"});
        for (int row = 0; row < model.rowCount(); ++row) {
            model.setItem(row, 0, new QStandardItem(QStringLiteral("Turno %1").arg(row)));
            model.setItem(row, 1, new QStandardItem("07:00:00"));
            model.setItem(row, 2, new QStandardItem("15:00:00"));
            model.setItem(row, kState, new QStandardItem(row % 2 == 0 ? "Activo" : "Inactivo"));
            auto* buttons = new QStandardItem();
            buttons->setData(QVariant::fromValue(TableActions{TableAction{1, "toggle", "Desactivar horario"}}),
                             TABLE_ACTIONS_ROLE);
            model.setItem(row, kActions, buttons);
        }
        table.setModel(&model);
        delegate = new TableActionsDelegate(
            [this](int, const QModelIndex& index) { clicked_rows.push_back(index.row()); }, &table);
        table.setItemDelegateForColumn(kActions, delegate);
        table.verticalHeader()->setVisible(false);
        for (int column = 0; column < 3; ++column) {
            table.horizontalHeader()->resizeSection(column, 200);
        }
        table.horizontalHeader()->resizeSection(kState, 90);
        table.horizontalHeader()->resizeSection(kActions, 70);
        table.resize(420, 300);
    }

    int viewport_right() const
    {
        return table.viewport()->geometry().right();
    }
};

QTableView* shown_pinned(QTableView* pinned)
{
    return QTest::qWaitFor([pinned] { return pinned->isVisible(); }, 10000) ? pinned : nullptr;
}

// A table wider than its view keeps its state and row button at its right edge, in the table's widths and row heights,
// over the columns that scroll; with room for every column the pinned view goes away.
TEST(PinnedColumnsTest, KeyColumnsStayAtTheRightEdgeWhileTheTableScrollsAndGoAwayWithRoom)
{
    WideTable wide;
    QTableView* pinned = pin_key_columns(&wide.table, {kState, kActions});
    wide.table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide.table));
    ASSERT_NE(shown_pinned(pinned), nullptr);
    ASSERT_GT(wide.table.horizontalScrollBar()->maximum(), 0);

    EXPECT_EQ(pinned->geometry().right(), wide.viewport_right());
    EXPECT_EQ(pinned->viewport()->width(), 90 + 70);
    for (int column = 0; column < wide.model.columnCount(); ++column) {
        EXPECT_EQ(pinned->isColumnHidden(column), column != kState && column != kActions) << column;
    }
    EXPECT_EQ(pinned->columnWidth(kState), wide.table.columnWidth(kState));
    EXPECT_EQ(pinned->columnWidth(kActions), wide.table.columnWidth(kActions));

    // Rows of their own heights, and scrolled with the table either way.
    wide.table.setRowHeight(2, 61);
    EXPECT_EQ(pinned->rowHeight(2), 61);
    wide.table.verticalScrollBar()->setValue(5);
    EXPECT_EQ(pinned->verticalScrollBar()->value(), 5);
    pinned->verticalScrollBar()->setValue(3);
    EXPECT_EQ(wide.table.verticalScrollBar()->value(), 3);

    // Scrolled to its end, the table's own key columns lie exactly under the pinned ones.
    wide.table.horizontalScrollBar()->setValue(wide.table.horizontalScrollBar()->maximum());
    const QRect own_state = wide.table.visualRect(wide.model.index(3, kState));
    EXPECT_EQ(wide.table.viewport()->mapTo(&wide.table, own_state.topLeft()).x(),
              pinned->viewport()->mapTo(&wide.table, pinned->visualRect(wide.model.index(3, kState)).topLeft()).x());

    wide.table.resize(900, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pinned->isVisible(); }, 10000));
    EXPECT_EQ(wide.table.horizontalScrollBar()->maximum(), 0);
}

// The pinned cells act as the table's: one selection, the row button's click with its row, and a double-click that
// reaches the table's own signal, on which the pages open the row.
TEST(PinnedColumnsTest, ThePinnedCellsSelectClickAndDoubleClickAsTheTablesOwn)
{
    WideTable wide;
    wide.table.setSelectionBehavior(QAbstractItemView::SelectRows);
    QTableView* pinned = pin_key_columns(&wide.table, {kState, kActions});
    wide.table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide.table));
    ASSERT_NE(shown_pinned(pinned), nullptr);
    EXPECT_EQ(pinned->selectionModel(), wide.table.selectionModel());

    const QRect button = wide.delegate->button_rects(pinned->visualRect(wide.model.index(1, kActions)), 1).front();
    QTest::mouseClick(pinned->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    EXPECT_EQ(wide.clicked_rows, std::vector<int>{1});

    QSignalSpy opened(&wide.table, &QTableView::doubleClicked);
    const QPoint state = pinned->visualRect(wide.model.index(4, kState)).center();
    QTest::mouseClick(pinned->viewport(), Qt::LeftButton, Qt::NoModifier, state);
    EXPECT_TRUE(wide.table.selectionModel()->isRowSelected(4, {}));
    QTest::mouseDClick(pinned->viewport(), Qt::LeftButton, Qt::NoModifier, state);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toModelIndex().row(), 4);
}

} // namespace
} // namespace velmora::ui
