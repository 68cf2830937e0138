/*
 * Plants one small control at a time in a dialog and expects the mark check to report it when its
 * edge or icon stands out too little from its ground, and to stay silent otherwise. Every case
 * runs its plant function on a fresh dialog, which is then shown, grabbed as an image and handed
 * to the check together with the live widgets. The colours come from style sheets and a drawn
 * cross, so the contrast under test is set here and not by the desktop's theme.
 */
#include "control_marks.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVBoxLayout>

#include "layout_check.h"
#include "velmora/ui/common/table_action.h"
#include "velmora/ui/common/table_actions_delegate.h"

namespace velmora::ui_shot {
namespace {

// A stroke icon: a thick diagonal cross in one colour on a clear ground.
QIcon cross_icon(const QColor& ink, int side = 24)
{
    // With the default side of 24 the strokes run from (4,4) to (20,20) and from (20,4) to (4,20).
    // The painter is ended before the icon takes the pixmap, so no painting is still active on it.
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(ink, 3));
    painter.drawLine(4, 4, side - 4, side - 4);
    painter.drawLine(side - 4, 4, 4, side - 4);
    painter.end();
    return QIcon(pixmap);
}

// Owns the dialog of one case. The layout belongs to the dialog, and `dialog` has to stay declared
// first because the layout's initializer uses it.
struct Planted
{
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QVBoxLayout* layout = new QVBoxLayout(dialog.get());

    // Call after planting. Events are processed between show and grab so that layout and style
    // have settled in the image; the findings are joined so that one search covers them all.
    QString check()
    {
        dialog->resize(420, 300);
        dialog->show();
        QApplication::processEvents();
        QStringList findings;
        check_control_marks(*dialog, dialog->grab().toImage(), findings);
        return findings.join(QLatin1Char('\n'));
    }
};

void plant_check_box(Planted& p, const char* edge, bool ticked)
{
    // The empty box is white on white, so its one pixel edge alone makes it visible: #d6dde8 gives
    // about 1.4:1 against white, #64748b about 4.8:1.
    p.dialog->setStyleSheet(QStringLiteral("QDialog, QCheckBox { background: #ffffff; color: #000000; }"
                                           " QCheckBox::indicator { width: 16px; height: 16px; background: #ffffff;"
                                           " border: 1px solid %1; }")
                                .arg(QString::fromLatin1(edge)));
    auto* box = new QCheckBox(QStringLiteral("Recordar usuario"));
    box->setChecked(ticked);
    p.layout->addWidget(box);
}

QTableView* plant_table(Planted& p, const char* ground)
{
    p.dialog->setStyleSheet(
        QStringLiteral("QDialog { background: #ffffff; } QTableView { background: %1; border: none; }")
            .arg(QString::fromLatin1(ground)));
    // A view does not own its model, so the dialog is made the model's parent; the table itself
    // passes to the dialog when the layout takes it.
    auto* model = new QStandardItemModel(2, 2, p.dialog.get());
    auto* table = new QTableView();
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setIconSize(QSize(24, 24));
    table->horizontalHeader()->setDefaultSectionSize(120);
    table->verticalHeader()->setDefaultSectionSize(40);
    p.layout->addWidget(table);
    return table;
}

void plant_cell_icon(Planted& p, const char* ground, const QColor& ink)
{
    QTableView* table = plant_table(p, ground);
    // The cast holds because plant_table sets exactly this model type. On #0f1d33 an ink of
    // #334155 reaches about 1.6:1 and #e5e7eb about 13.6:1.
    auto* model = static_cast<QStandardItemModel*>(table->model());
    model->setItem(0, 0, new QStandardItem(cross_icon(ink), QStringLiteral("Salida")));
}

// A row button in an actions column, its icon in `ink`, with the pointer over it when `hovered`.
void plant_row_button(Planted& p, const QColor& ink, bool hovered)
{
    QTableView* table = plant_table(p, "#ffffff");
    ui::TableActionsOptions options;
    // The source ignores the colours it is offered and returns the same ink each time, so a darker
    // icon on the hover tile has to come from elsewhere.
    options.icon_source = [ink](const QString&, const QWidget*, QStyle::StandardPixmap, const std::vector<QColor>&) {
        return cross_icon(ink);
    };
    auto* delegate = new ui::TableActionsDelegate({}, table, options);
    table->setItemDelegateForColumn(1, delegate);
    const QModelIndex index = table->model()->index(0, 1);
    ui::TableActions actions{ui::TableAction{1, QStringLiteral("key"), QStringLiteral("Acceso")}};
    table->model()->setData(index, QVariant::fromValue(actions), ui::TABLE_ACTIONS_ROLE);
    if (!hovered) {
        return;
    }
    // The cell has no settled rectangle until the dialog is laid out. It is shown at the size
    // check() uses, so the later resize does not move the button from under the pointer.
    p.dialog->resize(420, 300);
    p.dialog->show();
    QApplication::processEvents();
    QStyleOptionViewItem option;
    option.rect = table->visualRect(index);
    option.widget = table;
    // The point is in viewport coordinates, as visualRect is. The move goes straight to the
    // delegate, so the test does not depend on a real pointer.
    const QPointF at = QRectF(delegate->button_rects(option.rect, 1).front()).center();
    QMouseEvent move(QEvent::MouseMove, at, table->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    delegate->editorEvent(&move, table->model(), option, index);
}

struct Case
{
    const char* name;
    std::function<void(Planted&)> plant;
    /// Empty when the window is sound; else a text the findings must contain.
    QString expected;
};

TEST(ControlMarksTest, FindsFaintIndicatorsAndCellIcons)
{
    const Case cases[] = {
        {"an empty check box with a pale edge", [](Planted& p) { plant_check_box(p, "#d6dde8", false); },
         QStringLiteral("QCheckBox \"Recordar usuario\": casilla vacía con contraste")},
        {"an empty check box with a dark edge", [](Planted& p) { plant_check_box(p, "#64748b", false); }, {}},
        {"a ticked check box is shown by its mark", [](Planted& p) { plant_check_box(p, "#d6dde8", true); }, {}},
        {"a pale cell icon on a pale table", [](Planted& p) { plant_cell_icon(p, "#ffffff", QColor(0xd6, 0xdd, 0xe8)); },
         QStringLiteral("icono de la celda 0,0 con contraste")},
        {"a dark cell icon on a dark table", [](Planted& p) { plant_cell_icon(p, "#0f1d33", QColor(0x33, 0x41, 0x55)); },
         QStringLiteral("icono de la celda 0,0 con contraste")},
        {"a light cell icon on a dark table", [](Planted& p) { plant_cell_icon(p, "#0f1d33", QColor(0xe5, 0xe7, 0xeb)); },
         {}},
        {"a pale row button at rest on a pale table",
         [](Planted& p) { plant_row_button(p, QColor(0xe5, 0xe7, 0xeb), false); },
         QStringLiteral("icono de la celda 0,1 con contraste")},
        // The hover tile is pale too: a dark profile's light icon is drawn in a dark ink there.
        {"a light row button on its hover tile", [](Planted& p) { plant_row_button(p, QColor(0xe5, 0xe7, 0xeb), true); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planted planted;
        c.plant(planted);
        const QString findings = planted.check();
        // A search for an empty text succeeds in any string, so a sound case needs its own branch,
        // which demands no findings at all.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(findings.isEmpty()) << findings.toStdString();
        } else {
            EXPECT_TRUE(findings.contains(c.expected)) << findings.toStdString();
        }
    }
}

} // namespace
} // namespace velmora::ui_shot
