/*
 * Checks that a records table whose state or button column lies outside the view is reported by
 * column title, and that pinning the column silences the report. A schedules table is built and
 * shown in the constructor for a given window width, button choice and pin choice; the findings
 * are then gathered from the shown dialog. Sizes are chosen so that the same 700 pixels of columns
 * fit one width and overflow the other.
 */
#include "key_columns.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include "velmora/ui/common/pinned_columns.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/table_actions_delegate.h"

namespace velmora::ui_shot {
namespace {

// Whether the last column gets the row button delegate. The action data is set in both cases, so
// the delegate is the only difference.
enum class Buttons
{
    None,
    InTheLastColumn,
};

// Which columns are held in view: none, column 3, or columns 2 and 3.
enum class Pin
{
    Nothing,
    TheButtons,
    StateAndButtons,
};

// A schedules table, with row buttons or without, `width` pixels wide and about 700 pixels of columns.
struct PlantedTable
{
    // Declared first, since the model's initializer takes it as parent.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QStandardItemModel* model = new QStandardItemModel(2, 4, dialog.get());
    QTableView* table = new QTableView();

    PlantedTable(int width, Buttons buttons, Pin pin)
    {
        // The findings quote these titles, so the expectations below depend on "Estado" and
        // "Accion" being spelt the same.
        model->setHorizontalHeaderLabels({"Nombre", "Multiples descansos", "Estado", "Accion"});
        for (int row = 0; row < model->rowCount(); ++row) {
            model->setItem(row, 0, new QStandardItem("Turno noche"));
            model->setItem(row, 1, new QStandardItem("No"));
            model->setItem(row, 2, new QStandardItem("Activo"));
            auto* actions = new QStandardItem();
            actions->setData(QVariant::fromValue(ui::TableActions{ui::TableAction{1, "toggle", "Desactivar horario"}}),
                             ui::TABLE_ACTIONS_ROLE);
            model->setItem(row, 3, actions);
        }
        table->setModel(model);
        if (buttons == Buttons::InTheLastColumn) {
            table->setItemDelegateForColumn(3, new ui::TableActionsDelegate({}, table));
        }
        // Columns 0 and 1 end at 520, the state at 620 and the buttons at 700. In a 560 pixel
        // window the state is cut and the buttons start beyond the edge; 800 leaves room for all.
        for (const int column : {0, 1}) {
            table->horizontalHeader()->resizeSection(column, 260);
        }
        table->horizontalHeader()->resizeSection(2, 100);
        table->horizontalHeader()->resizeSection(3, 80);
        QTableView* pinned = nullptr;
        if (pin == Pin::TheButtons) {
            pinned = ui::pin_key_columns(table, {3});
        } else if (pin == Pin::StateAndButtons) {
            pinned = ui::pin_key_columns(table, {2, 3});
        }
        auto* layout = new QVBoxLayout(dialog.get());
        layout->addWidget(table);
        dialog->resize(width, 240);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // The wait applies only when the columns overflow, the case in which the pinned view has
        // to appear; it may take up to 10 seconds. EXPECT is used because a fatal assertion cannot
        // return from a constructor.
        if (pinned != nullptr && table->horizontalScrollBar()->maximum() > 0) {
            EXPECT_TRUE(QTest::qWaitFor([pinned] { return pinned->isVisible(); }, 10000));
        }
    }

    QStringList findings() const
    {
        QStringList found;
        check_key_columns(*dialog, found);
        return found;
    }
};

// A records table whose row buttons or state run past its view is found out, one line a column, unless a view pinned
// over the table shows them whole; a table with room for them, and a report grid without row buttons, are sound.
TEST(KeyColumnsTest, FindsRowButtonsAndStateOutOfViewUnlessPinned)
{
    struct Case
    {
        const char* name;
        int width;
        Buttons buttons;
        Pin pin;
        bool state_out;
        bool buttons_out;
    };
    const Case cases[] = {
        {"room for every column", 800, Buttons::InTheLastColumn, Pin::Nothing, false, false},
        {"the state and buttons past the side", 560, Buttons::InTheLastColumn, Pin::Nothing, true, true},
        {"only the buttons pinned", 560, Buttons::InTheLastColumn, Pin::TheButtons, true, false},
        {"state and buttons pinned", 560, Buttons::InTheLastColumn, Pin::StateAndButtons, false, false},
        {"a report grid without row buttons scrolls by design", 560, Buttons::None, Pin::Nothing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlantedTable planted(c.width, c.buttons, c.pin);
        const QString found = planted.findings().join(QLatin1Char('\n'));
        // Both columns are compared in both directions, so an extra report fails the case as a
        // lacking one does. With only the buttons pinned, "Estado" must still be named while
        // "Accion" must not.
        EXPECT_EQ(found.contains(QStringLiteral("columna \"Estado\" fuera de la vista")), c.state_out)
            << found.toStdString();
        EXPECT_EQ(found.contains(QStringLiteral("columna \"Accion\" fuera de la vista")), c.buttons_out)
            << found.toStdString();
    }
}

} // namespace
} // namespace velmora::ui_shot
