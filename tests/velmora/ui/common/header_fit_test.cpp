#include "velmora/ui/common/header_fit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace velmora::ui {
namespace {

TEST(HeaderFitTest, StretchedColumnsKeepTheirTitlesWholeAndStretchAgainWithRoom)
{
    QStandardItemModel model(2, 4);
    model.setHorizontalHeaderLabels({"Código", "Empleado", "Fecha/hora", "Observación"});
    QTableView table;
    table.setModel(&model);
    QFont font = table.horizontalHeader()->font();
    font.setPixelSize(22);
    table.horizontalHeader()->setFont(font);
    QHeaderView* header = table.horizontalHeader();
    for (int column : {0, 2}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    for (int column : {1, 3}) {
        header->setSectionResizeMode(column, QHeaderView::Stretch);
    }
    keep_stretched_titles_whole(&table, {1, 3});

    const QFontMetrics metrics(font);
    table.resize(320, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionResizeMode(3) == QHeaderView::Interactive; }, 5000));
    EXPECT_GE(header->sectionSize(1), metrics.horizontalAdvance("Empleado"));
    EXPECT_GE(header->sectionSize(3), metrics.horizontalAdvance("Observación"));

    table.resize(1600, 200);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionResizeMode(3) == QHeaderView::Stretch; }, 5000));
    EXPECT_EQ(header->sectionResizeMode(1), QHeaderView::Stretch);
}

// A stretched column of names keeps its longest name whole when there is no room to stretch, and follows a longer
// name loaded later.
TEST(HeaderFitTest, ATextFloorKeepsTheLongestTextWhole)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"Código", "Nombre", "Documento"});
    model.setItem(0, 1, new QStandardItem(QStringLiteral("Marta Díaz")));
    QTableView table;
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    keep_stretched_titles_whole(&table, {1}, StretchFloor::TitleAndTexts);
    table.resize(120, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const QFontMetrics metrics(table.font());
    const auto name_fits = [&](const QString& name) {
        return header->sectionSize(1) >= metrics.horizontalAdvance(name);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return name_fits(QStringLiteral("Marta Díaz")); }, 5000));
    const QString longer = QStringLiteral("Marta Díaz Salamanca de la Fuente");
    model.setItem(0, 1, new QStandardItem(longer));
    EXPECT_TRUE(QTest::qWaitFor([&] { return name_fits(longer); }, 5000));
}

} // namespace
} // namespace velmora::ui
