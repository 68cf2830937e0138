/*
 * Shows real dialogs, each holding a two-row table with chosen column widths, row height and
 * dialog width, and checks which layouts make check_table_room report something. Every case builds
 * a fresh dialog, waits for its window to be exposed, lets pending events run, and then inspects
 * the dialog. The expected result is either no finding at all or exactly one that contains a given
 * Spanish text. Widgets are created here, so a QApplication must exist before the tests run.
 */
#include "table_room.h"

#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

namespace velmora::ui_shot {
namespace {

// A dialog with a table of two employees: the name given, a job title and a contract's dates, sized by the case.
struct PlantedTable
{
    // Declared first because the model's initializer takes the dialog as parent. The dialog owns
    // the model from the start and the table once the layout adopts it, so the two raw pointers
    // must not be deleted or used after the dialog is gone.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QStandardItemModel* model = new QStandardItemModel(2, 3, dialog.get());
    QTableView* table = new QTableView();

    PlantedTable(std::vector<int> widths, int row_height, int dialog_width, const QString& name)
    {
        model->setHorizontalHeaderLabels({"Nombre", "Cargo", "Vigencia"});
        for (int row = 0; row < model->rowCount(); ++row) {
            model->setItem(row, 0, new QStandardItem(name));
            model->setItem(row, 1, new QStandardItem("Cajera"));
            model->setItem(row, 2, new QStandardItem("2025-02-03 -> sin fin"));
        }
        table->setModel(model);
        // Without wrapping, a text wider than its column is cut rather than continued on a second
        // line.
        table->setWordWrap(false);
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(row_height);
        // A stretched last section would take up the spare width, and the third width of a case
        // would no longer hold.
        table->horizontalHeader()->setStretchLastSection(false);
        for (int column = 0; column < 3; ++column) {
            table->horizontalHeader()->resizeSection(column, widths[static_cast<std::size_t>(column)]);
        }
        auto* layout = new QVBoxLayout(dialog.get());
        layout->addWidget(table);
        dialog->resize(dialog_width, 400);
        dialog->show();
    }
};

TEST(TableRoomTest, FindsATableThatGivesItsRoomAmiss)
{
    struct Case
    {
        const char* name;
        std::vector<int> widths;
        int row_height;
        int dialog_width;
        const char* finding;
        const char* employee = "María Fernanda Castañeda Villamizar";
    };
    // The widths decide which finding can arise: 360 + 120 + 600 = 1080 does not fit a dialog of
    // 800, while 90 + 120 + 400 = 610 fits one of 700, so there the cut name is the one finding
    // expected.
    const Case cases[] = {
        {"every text whole, one-line rows", {360, 120, 240}, 30, 800, nullptr},
        {"a name cut in a wider table is not a fault by itself", {160, 120, 200}, 30, 560, nullptr},
        {"columns past the view while their titles fit", {360, 120, 600}, 30, 800, "barra de desplazamiento"},
        {"one-line rows with room for six lines", {360, 120, 240}, 110, 800, "fila de una línea"},
        {"the name cut while the dates hold twice its room", {90, 120, 400}, 30, 700, "columna \"Nombre\""},
        {"a long text cut beside a wide column it could not share", {90, 120, 240}, 30, 700, nullptr,
         "María Fernanda Castañeda Villamizar de los Ángeles Rodríguez Villalobos de la Cruz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlantedTable planted(c.widths, c.row_height, c.dialog_width, QString::fromUtf8(c.employee));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(planted.dialog.get()));
        // The view shows or hides its scroll bars once its layout has run.
        QCoreApplication::processEvents();
        QStringList findings;
        check_table_room(*planted.dialog, findings);
        if (c.finding == nullptr) {
            EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
        } else {
            // Exactly one finding is required before the first is read, so a layout that also sets
            // off a second finding fails here.
            ASSERT_EQ(findings.size(), 1) << findings.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(findings[0].contains(QString::fromUtf8(c.finding))) << findings[0].toStdString();
        }
    }
}

} // namespace
} // namespace velmora::ui_shot
