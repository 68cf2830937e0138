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

// Beside a free text, a name column keeps its names whole while the free text keeps only its title and is elided.
TEST(HeaderFitTest, EachStretchedColumnKeepsItsOwnFloor)
{
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"ID", "Empleado", "Observación"});
    const QString name = QStringLiteral("Marta Díaz Salamanca(E-003)");
    const QString note = QStringLiteral("Pulsó descanso en vez de entrada al llegar a la tienda por la mañana");
    model.setItem(0, 1, new QStandardItem(name));
    model.setItem(0, 2, new QStandardItem(note));
    QTableView table;
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    keep_stretched_columns_whole(&table, {{1, StretchFloor::TitleAndTexts}, {2, StretchFloor::Title}});
    table.resize(200, 200);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

    const QFontMetrics metrics(table.font());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionResizeMode(2) == QHeaderView::Interactive; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(1) >= metrics.horizontalAdvance(name); }, 5000));
    EXPECT_LT(header->sectionSize(2), metrics.horizontalAdvance(note));
}

} // namespace
} // namespace velmora::ui
