/*
 * Drives the layout check with windows that are sound or carry one planted flaw, and compares the
 * Spanish findings with an expected text. Most cases live in one table: a function plants widgets
 * in a fresh dialog, the dialog is shown at a known size, and the findings are searched. Many
 * cases come in pairs that differ in one value, so that an exemption is shown to cover its own
 * case and not the neighbouring one. Separate tests cover windows larger than the screen, menus,
 * and the contrast formula on which the colour cases rest.
 */
#include "layout_check.h"

#include <functional>
#include <utility>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/common/wrapping_button.h"

namespace velmora::ui_shot {
namespace {

// A plain dialog on a white ground with black text, holding what a case plants in it.
struct Planted
{
    // The layout is a child of the dialog and is deleted with it; its initializer needs the
    // dialog, so the order of these two members matters.
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    QVBoxLayout* layout = new QVBoxLayout(dialog.get());

    Planted()
    {
        // Black on white is 21:1, so a label without colours of its own cannot add a contrast
        // finding to a case about something else.
        dialog->setStyleSheet(QStringLiteral("QDialog { background: #ffffff; } QLabel { color: #000000; }"));
    }

    // Shows the dialog before checking, because widgets have no final geometry until the layout
    // has run. The default of 360 by 240 is what the cases reckon with when they plant something
    // too wide or too tall.
    QStringList check(QSize size = {360, 240})
    {
        dialog->resize(size);
        dialog->show();
        QApplication::processEvents();
        return check_layout(*dialog);
    }
};

// One row of the table. The function gets a dialog that no other case has touched, so it may
// replace the style sheet or bypass the layout.
struct Case
{
    const char* name;
    std::function<void(Planted&)> plant;
    /// Empty when the window is sound; else a text every finding list must contain.
    QString expected;
};

/// A scroll area without scroll bars whose 900 px tall content holds a near-white label at height `y`.
QScrollArea* scroll_area_with_pale_label_at(int y)
{
    // The content has no layout: its minimum size gives its height, and the label stays where
    // move() puts it. In the 240 pixel window a `y` of 10 is in view and 800 is not. The bar is
    // switched off so that the tall content does not bring a scroll bar finding into cases about
    // contrast.
    auto* area = new QScrollArea();
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget();
    content->setMinimumSize(200, 900);
    auto* label = new QLabel(QStringLiteral("Anular sin motivo"), content);
    label->setStyleSheet(QStringLiteral("color: #f4f4f4;"));
    label->move(10, y);
    area->setWidget(content);
    return area;
}

// Far longer than 160 pixels, the width both wrapping cases give it, so it has to break into
// several lines.
const QString kLongOption = QStringLiteral("Permitir geocerca mediante la Central y sincronizar al encender el PC");

// One text to search and to print on failure, one finding a line.
QString joined(const QStringList& findings)
{
    return findings.join(QLatin1Char('\n'));
}

// Two cells in near-white text, those named in `faded` marked as faded on purpose.
void plant_faint_cells(Planted& p, const QStringList& faded)
{
    // Both cells have the same #eeeeee on white, about 1.2:1, so the list of faded cells alone
    // decides which one is reported. Entries are written "row,column"; naming "0,0" leaves "29" in
    // cell 0,1 to be found.
    auto* model = new QStandardItemModel(1, 2, p.dialog.get());
    model->setItem(0, 0, new QStandardItem(QStringLiteral("28")));
    model->setItem(0, 1, new QStandardItem(QStringLiteral("29")));
    model->item(0, 0)->setForeground(QColor(0xee, 0xee, 0xee));
    model->item(0, 1)->setForeground(QColor(0xee, 0xee, 0xee));
    auto* table = new QTableView();
    table->setModel(model);
    table->setProperty("fadedCells", faded);
    p.layout->addWidget(table);
}

// A scroll area around content of `content_size`, saying it scrolls by design or not.
void plant_scroll_area(Planted& p, QSize content_size, bool by_design)
{
    // In the default window a content of 200 by 900 overflows downwards only, while 900 by 900
    // overflows both ways. The property excuses the vertical bar, not the horizontal one.
    auto* area = new QScrollArea();
    auto* content = new QLabel(QStringLiteral("Contenido"));
    content->setMinimumSize(content_size);
    // A label centres its text vertically by default, which would put it near y = 450, out of
    // view.
    content->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    area->setWidget(content);
    area->setProperty("scrollsByDesign", by_design);
    p.layout->addWidget(area);
}

// A pale rounded button without frame on a dark dialog: its corners show the dark ground around the label.
void plant_button_on_dark_ground(Planted& p, const QString& text_colour)
{
    // Replaces the sheet set by the constructor. White text is about 14.7:1 against the dark
    // corners but 1.3:1 against the button, so a check that took the corner colour for the ground
    // would miss it; the dark label is the reverse, about 1.2:1 and 13.8:1.
    p.dialog->setStyleSheet(QStringLiteral("QDialog { background: #1f2937; }"));
    auto* button = new QPushButton(QStringLiteral("Exportar"));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #dbe4f0; color: %1; border: none; border-radius: 8px; padding: 0; }")
            .arg(text_colour));
    button->setFixedSize(120, 36);
    p.layout->addWidget(button);
}

// A tile painted in `painted` with white text, listing `listed` as its specified colour.
void plant_status_tile(Planted& p, const QString& painted, const QString& listed)
{
    // White on #2da66f is about 3.1:1, below the 4.5:1 minimum, so the case is sound only through
    // the listed colour. QLabel derives from QFrame, so the background rule paints the label's
    // ground as well as the tile's.
    auto* tile = new QFrame();
    tile->setStyleSheet(QStringLiteral("QFrame { background: %1; } QLabel { color: #ffffff; }").arg(painted));
    // The list sits on the tile while the text is in a child label, so the exemption has to reach
    // down to it. Qt reads eight digits as alpha first: "#eb2da66f" is #2da66f at alpha 235, the
    // same as the rgba() form the case paints.
    tile->setProperty("specifiedCellColours", QStringList{listed});
    auto* inner = new QVBoxLayout(tile);
    inner->addWidget(new QLabel(QStringLiteral("Meta 7h20m")));
    p.layout->addWidget(tile);
}

// Two day cells in white on the grey-blue of a rest day, with the view's listed colours.
void plant_status_cells(Planted& p, const QStringList& listed)
{
    // White on #7f96b3 is about 3:1, so each cell is a finding unless its own entry matches. The
    // texts are the column plus one: cell 0,1 reads "2".
    auto* model = new QStandardItemModel(1, 2, p.dialog.get());
    for (int column = 0; column < 2; ++column) {
        auto* item = new QStandardItem(QString::number(column + 1));
        item->setForeground(QColor(Qt::white));
        item->setBackground(QColor(0x7f, 0x96, 0xb3));
        model->setItem(0, column, item);
    }
    auto* table = new QTableView();
    table->setModel(model);
    // An entry for a cell is "row,column:#colour". One without the cell prefix does not excuse any
    // cell, even when its colour is the one painted.
    table->setProperty("specifiedCellColours", listed);
    // No current cell, whose focus shade would be another colour than the listed one.
    table->setFocusPolicy(Qt::NoFocus);
    p.layout->addWidget(table);
}

// One cell on the pale grey of the "Sin iniciar" pill, its text in `text`.
void plant_pill_cell(Planted& p, const QColor& text)
{
    // No list is set here: the exemption rests on the pair of colours itself. Slate #64748b on
    // this grey is about 4.3:1, just short of the minimum, and passes; #8b9bb3 is about 2.5:1 and
    // is reported.
    auto* model = new QStandardItemModel(1, 1, p.dialog.get());
    auto* item = new QStandardItem(QStringLiteral("Sin iniciar"));
    item->setForeground(text);
    item->setBackground(QColor(0xf0, 0xf3, 0xf7));
    model->setItem(0, 0, item);
    auto* table = new QTableView();
    table->setModel(model);
    // Grid, selection and focus are turned off so that no other colour is drawn in or around the
    // cell.
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    p.layout->addWidget(table);
}

// A money column scrolled so that only its first glyph shows at the table's right edge, light on a slate row.
void plant_cell_cut_sideways(Planted& p, const QColor& foreground)
{
    // On this slate, white reaches about 5.8:1 and #90a0bc about 2.2:1. With so little of the text
    // in view, its edge pixels blend with the ground, so the result must follow the cell's colours
    // and not the picture.
    auto* model = new QStandardItemModel(1, 2, p.dialog.get());
    model->setItem(0, 0, new QStandardItem(QStringLiteral("Base")));
    model->setItem(0, 1, new QStandardItem(QStringLiteral("$111,421.23")));
    model->item(0, 1)->setForeground(foreground);
    model->item(0, 1)->setBackground(QColor(0x51, 0x66, 0x89));
    auto* table = new QTableView();
    table->setModel(model);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->resizeSection(0, 150);
    table->horizontalHeader()->resizeSection(1, 150);
    QFont small = table->font();
    small.setPixelSize(9);
    table->setFont(small);
    // The frame is added on both sides to leave a viewport of 154 pixels: 150 go to the first
    // column and 4 to the second. Hidden headers keep the sum exact.
    table->setFixedWidth(154 + 2 * table->frameWidth());
    p.layout->addWidget(table);
}

// Goes through the table of sound and flawed windows. A flawed case asks for its own text among
// the findings, so further findings do not fail it; a sound case tolerates none.
TEST(LayoutCheckTest, FindsWhatAUserWouldSeeCutOrUnreadable)
{
    const Case cases[] = {
        {"buttons and labels that fit",
         [](Planted& p) {
             // The baseline: with ordinary widgets at their natural size the list must be empty.
             p.layout->addWidget(new QLabel(QStringLiteral("Nombre completo")));
             p.layout->addWidget(new QPushButton(QStringLiteral("Guardar")));
             p.layout->addWidget(new QLineEdit(QStringLiteral("Laura Gomez")));
         },
         {}},
        {"clipped button",
         [](Planted& p) {
             auto* button = new QPushButton(QStringLiteral("Guardar cambios"));
             // The fixed width overrides the size hint, which the layout would otherwise respect,
             // and leaves less room than the text needs.
             button->setFixedWidth(48);
             p.layout->addWidget(button);
         },
         QStringLiteral("QPushButton \"Guardar cambios\": texto recortado")},
        {"clipped label",
         [](Planted& p) {
             auto* label = new QLabel(QStringLiteral("Mostrar contraseña"));
             label->setFixedWidth(40);
             p.layout->addWidget(label);
         },
         QStringLiteral("\"Mostrar contraseña\": texto recortado")},
        {"wrapped label cut vertically",
         [](Planted& p) {
             auto* label = new QLabel(QStringLiteral("Use al menos diez caracteres con mayúsculas, minúsculas, "
                                                     "números y símbolos para la contraseña."));
             // Wrapping keeps each line within 120 pixels, so the width is no longer the trouble;
             // 16 pixels of height cannot hold the several lines that result.
             label->setWordWrap(true);
             label->setFixedSize(120, 16);
             p.layout->addWidget(label);
         },
         QStringLiteral("texto cortado verticalmente")},
        {"field lower than its text",
         [](Planted& p) {
             auto* edit = new QLineEdit(QStringLiteral("Clave"));
             // Ten pixels are less than a line of text with the field's frame, so the letters lose
             // their top or bottom although the width is ample.
             edit->setFixedHeight(10);
             p.layout->addWidget(edit);
         },
         QStringLiteral("campo cortado verticalmente")},
        {"a placeholder cut by its field",
         [](Planted& p) {
             // The field is empty, so the placeholder is what the user reads and has to fit like
             // any other text.
             auto* edit = new QLineEdit();
             edit->setPlaceholderText(QStringLiteral("Ej. Oficina principal o Bodega norte"));
             edit->setFixedWidth(120);
             p.layout->addWidget(edit);
         },
         QStringLiteral("QLineEdit \"Ej. Oficina principal o Bodega norte\": texto de ejemplo recortado")},
        {"a placeholder that fits, and a long one hidden by typed text",
         [](Planted& p) {
             auto* wide = new QLineEdit();
             wide->setPlaceholderText(QStringLiteral("Ej. Bogotá"));
             wide->setFixedWidth(120);
             p.layout->addWidget(wide);
             // Typed text hides the placeholder, so the long one must not be measured here,
             // although the same text at the same width is a finding in the case above.
             auto* typed = new QLineEdit(QStringLiteral("Sede"));
             typed->setPlaceholderText(QStringLiteral("Ej. Oficina principal o Bodega norte"));
             typed->setFixedWidth(120);
             p.layout->addWidget(typed);
         },
         {}},
        {"a placeholder that fits without the side buttons but not beside them",
         [](Planted& p) {
             auto* edit = new QLineEdit();
             const QString text = QStringLiteral("Buscar empleado");
             edit->setPlaceholderText(text);
             // Room for the text alone: frame, padding and margins are far less than the 30 spare pixels.
             edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(text) + 30);
             // The icons alone take 32 pixels, more than the 30 spare, so the placeholder fits the
             // field but not the space left beside them.
             for (int i = 0; i < 2; ++i) {
                 edit->addAction(QIcon(QPixmap(16, 16)), QLineEdit::TrailingPosition);
             }
             p.layout->addWidget(edit);
         },
         QStringLiteral("texto de ejemplo recortado")},
        {"a combo box's placeholder cut by its field",
         [](Planted& p) {
             // Without items nothing is current, so the box shows its placeholder. It has no
             // object name or text, which is why the expected finding starts with the bare class
             // name.
             auto* combo = new QComboBox();
             combo->setPlaceholderText(QStringLiteral("Seleccione un resultado de la búsqueda"));
             combo->setFixedWidth(140);
             p.layout->addWidget(combo);
         },
         QStringLiteral("QComboBox: texto de ejemplo recortado")},
        {"a combo box's placeholder is not read once an item is chosen",
         [](Planted& p) {
             auto* combo = new QComboBox();
             combo->setPlaceholderText(QStringLiteral("Seleccione un resultado de la búsqueda"));
             combo->addItem(QStringLiteral("Bogotá"));
             // The index is set outright, so the case does not depend on whether adding the first
             // item to a box with a placeholder selects it.
             combo->setCurrentIndex(0);
             combo->setFixedWidth(140);
             p.layout->addWidget(combo);
         },
         {}},
        {"a field laid out past a panel held to a set width",
         [](Planted& p) {
             // The panel's fixed width of 120 wins over the 260 its field asks for, so the field
             // runs past the panel and is clipped by it, not by the window. The object name is
             // what the finding quotes after the class.
             auto* panel = new QWidget();
             panel->setObjectName(QStringLiteral("locationPanel"));
             panel->setFixedWidth(120);
             auto* inner = new QVBoxLayout(panel);
             auto* edit = new QLineEdit(QStringLiteral("Oficina principal"));
             edit->setMinimumWidth(260);
             inner->addWidget(edit);
             p.layout->addWidget(panel);
         },
         QStringLiteral("\"Oficina principal\": recortado por QWidget#locationPanel")},
        {"a label past a page that cannot scroll sideways",
         [](Planted& p) {
             // The resizable content grows to hold the 600 pixel label, wider than the window, and
             // with the horizontal bar off the user has no way to reach the rest.
             auto* area = new QScrollArea();
             area->setObjectName(QStringLiteral("page"));
             area->setWidgetResizable(true);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             auto* content = new QWidget();
             auto* inner = new QVBoxLayout(content);
             auto* label = new QLabel(QStringLiteral("Detalles técnicos"));
             label->setMinimumWidth(600);
             inner->addWidget(label);
             area->setWidget(content);
             p.layout->addWidget(area);
         },
         QStringLiteral("\"Detalles técnicos\": recortado por QScrollArea#page, que no se desplaza")},
        {"dialog scrolling at its size",
         [](Planted& p) { plant_scroll_area(p, {200, 900}, false); },
         QStringLiteral("barra de desplazamiento vertical")},
        {"widget past its window",
         [](Planted& p) {
             // A child of the dialog that is not in the layout keeps the geometry given: it runs
             // from x = 330 to 450 in a window 360 wide.
             auto* loose = new QPushButton(QStringLiteral("Sugerir"), p.dialog.get());
             loose->setGeometry(330, 10, 120, 30);
         },
         QStringLiteral("se sale de la ventana")},
        {"near-white text on white",
         [](Planted& p) {
             // About 1.1:1 on white. The widget's own sheet wins over the dialog's black.
             auto* label = new QLabel(QStringLiteral("Cerrar sesión"));
             label->setStyleSheet(QStringLiteral("color: #f4f4f4;"));
             p.layout->addWidget(label);
         },
         QStringLiteral("contraste")},
        {"disabled and specified greys are exempt",
         [](Planted& p) {
             // At about 1.2:1 this would be a finding if the label were enabled.
             auto* disabled = new QLabel(QStringLiteral("Inactivo"));
             disabled->setStyleSheet(QStringLiteral("color: #eeeeee;"));
             disabled->setEnabled(false);
             p.layout->addWidget(disabled);
             // #7f8ba3 on white is about 3.4:1, below the minimum, yet this grey is accepted on an
             // enabled label.
             auto* voided = new QLabel(QStringLiteral("Anulada"));
             voided->setStyleSheet(QStringLiteral("color: #7f8ba3;"));
             p.layout->addWidget(voided);
         },
         {}},
        {"a two-line button measured line by line",
         [](Planted& p) {
             // The width needed is that of the wider line, "10h" or "10m", not of both in a row;
             // the height has to hold two lines.
             auto* button = new QPushButton(QStringLiteral("10h\n10m"));
             button->setFixedSize(64, 48);
             p.layout->addWidget(button);
         },
         {}},
        {"text over a listed specified colour is exempt",
         [](Planted& p) { plant_status_tile(p, QStringLiteral("#2da66f"), QStringLiteral("#2da66f")); },
         {}},
        {"text over a listed colour at its alpha is exempt",
         [](Planted& p) { plant_status_tile(p, QStringLiteral("rgba(45, 166, 111, 235)"), QStringLiteral("#eb2da66f")); },
         {}},
        {"text over another colour than the listed one is not",
         [](Planted& p) { plant_status_tile(p, QStringLiteral("#2da66f"), QStringLiteral("#4f7ee8")); },
         QStringLiteral("contraste")},
        {"a shade near a listed opaque colour is not exempt",
         [](Planted& p) { plant_status_tile(p, QStringLiteral("#45b080"), QStringLiteral("#2da66f")); },
         QStringLiteral("contraste")},
        {"a listed cell colour exempts that cell only",
         [](Planted& p) { plant_status_cells(p, {QStringLiteral("0,0:#7f96b3"), QStringLiteral("0,1:#2da66f")}); },
         QStringLiteral("celda 0,1 \"2\"")},
        {"cells over their listed colours are exempt",
         [](Planted& p) { plant_status_cells(p, {QStringLiteral("0,0:#7f96b3"), QStringLiteral("0,1:#7f96b3")}); },
         {}},
        {"a view's colours without a cell are not its cells'",
         [](Planted& p) { plant_status_cells(p, {QStringLiteral("#7f96b3")}); },
         QStringLiteral("celda 0,0 \"1\"")},
        {"the pill's own slate on pale grey is exempt",
         [](Planted& p) { plant_pill_cell(p, QColor(0x64, 0x74, 0x8b)); },
         {}},
        {"a fainter text on the pill's grey is not",
         [](Planted& p) { plant_pill_cell(p, QColor(0x8b, 0x9b, 0xb3)); },
         QStringLiteral("celda 0,0 \"Sin iniciar\"")},
        {"a row cut at the table's edge with its text out of view is not read",
         [](Planted& p) {
             // Three rows, of which the table's height lets two show whole.
             auto* model = new QStandardItemModel(3, 1, p.dialog.get());
             for (int row = 0; row < 3; ++row) {
                 model->setItem(row, 0, new QStandardItem(QStringLiteral("Empleado %1").arg(row)));
             }
             auto* table = new QTableView();
             table->setModel(model);
             table->horizontalHeader()->hide();
             table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
             table->verticalHeader()->setDefaultSectionSize(40);
             // The viewport is 86 pixels high: two rows of 40 and the top 6 pixels of the third.
             // Text is centred in a 40 pixel row, so none of it reaches that strip and there is
             // nothing to read.
             table->setFixedHeight(2 * 40 + 6 + 2 * table->frameWidth());
             p.layout->addWidget(table);
             // The stretch takes the height left over in the dialog, so the table is not spread or
             // centred in it.
             p.layout->addStretch();
         },
         {}},
        {"a list that scrolls by design",
         [](Planted& p) { plant_scroll_area(p, {200, 900}, true); },
         {}},
        {"a list that scrolls by design may still not scroll sideways",
         [](Planted& p) { plant_scroll_area(p, {900, 900}, true); },
         QStringLiteral("barra de desplazamiento horizontal")},
        {"a faint dash is read by its colour",
         [](Planted& p) {
             // A dash covers few pixels and gives little to measure in a picture. The cell's
             // #eeeeee on white, about 1.2:1, has to be enough to report it.
             auto* model = new QStandardItemModel(1, 1, p.dialog.get());
             model->setItem(0, 0, new QStandardItem(QStringLiteral("-")));
             model->item(0, 0)->setForeground(QColor(0xee, 0xee, 0xee));
             auto* table = new QTableView();
             table->setModel(model);
             p.layout->addWidget(table);
         },
         QStringLiteral("celda 0,0 \"-\"")},
        {"a cell cut at the table's side is read by its colour, not by the few pixels left",
         [](Planted& p) { plant_cell_cut_sideways(p, Qt::white); },
         {}},
        {"a faint cell cut at the table's side is still reported",
         [](Planted& p) { plant_cell_cut_sideways(p, QColor(0x90, 0xa0, 0xbc)); },
         QStringLiteral("celda 0,1 \"$111,421.23\"")},
        {"faded cells recede",
         [](Planted& p) { plant_faint_cells(p, {QStringLiteral("0,0"), QStringLiteral("0,1")}); },
         {}},
        {"only the cells named faded recede",
         [](Planted& p) { plant_faint_cells(p, {QStringLiteral("0,0")}); },
         QStringLiteral("celda 0,1 \"29\"")},
        {"header section narrower than its title",
         [](Planted& p) {
             auto* model = new QStandardItemModel(1, 2, p.dialog.get());
             model->setHorizontalHeaderLabels({QStringLiteral("Empleado"), QStringLiteral("Observación")});
             auto* table = new QTableView();
             table->setModel(model);
             // Thirty pixels cannot hold "Empleado". The other section keeps its default width,
             // and the expected text names the first title.
             table->horizontalHeader()->resizeSection(0, 30);
             p.layout->addWidget(table);
         },
         QStringLiteral("encabezado \"Empleado\" recortado")},
        {"text scrolled out of view is not read",
         [](Planted& p) { p.layout->addWidget(scroll_area_with_pale_label_at(800)); },
         {}},
        {"pale text beside a dark check box indicator",
         [](Planted& p) {
             // The #111111 indicator is about 18.9:1 on white and the text about 1.1:1. Taking the
             // darkest mark in the whole widget for the text would let this pass, so the indicator
             // has to be left out of the measure.
             auto* box = new QCheckBox(QStringLiteral("Recordar usuario"));
             box->setStyleSheet(QStringLiteral("QCheckBox { color: #f4f4f4; } QCheckBox::indicator { width: 14px; "
                                               "height: 14px; background: #111111; border: 1px solid #111111; }"));
             p.layout->addWidget(box);
         },
         QStringLiteral("QCheckBox \"Recordar usuario\": contraste")},
        {"a pale group box title",
         [](Planted& p) {
             // The title is painted by the group box itself, in the 16 pixel margin above its
             // border, so it is not found among the child labels. The label inside stays black
             // through the dialog's QLabel rule.
             auto* group = new QGroupBox(QStringLiteral("Datos de la sede"));
             group->setStyleSheet(QStringLiteral("QGroupBox { color: #f4f4f4; border: 1px solid #eeeeee; margin-top: "
                                                 "16px; } QGroupBox::title { subcontrol-origin: margin; left: 8px; }"));
             auto* inner = new QVBoxLayout(group);
             inner->addWidget(new QLabel(QStringLiteral("Bogotá")));
             p.layout->addWidget(group);
         },
         QStringLiteral("QGroupBox \"Datos de la sede\": contraste")},
        {"an option that wraps to its row's width",
         [](Planted& p) {
             // The program's box with an edge that shows, as its stylesheets draw it.
             p.dialog->setStyleSheet(p.dialog->styleSheet() +
                                     QStringLiteral(" QCheckBox::indicator { width: 16px; height: 16px;"
                                                    " border: 1px solid #64748b; background: #ffffff; }"));
             // The fixed row sets the width and leaves the height free, so the option can grow to
             // as many lines as it needs. Without margins it gets all 160 pixels.
             auto* row = new QWidget();
             row->setFixedWidth(160);
             auto* inner = new QVBoxLayout(row);
             inner->setContentsMargins(0, 0, 0, 0);
             inner->addWidget(new ui::WrappingCheckBox(kLongOption));
             p.layout->addWidget(row);
             p.layout->addStretch();
         },
         {}},
        {"an option that wraps, held lower than its lines",
         [](Planted& p) {
             auto* option = new ui::WrappingCheckBox(kLongOption);
             // The same text at the same 160 pixels, but 18 of height hold about one line, so the
             // rest is cut.
             option->setFixedSize(160, 18);
             p.layout->addWidget(option);
             p.layout->addStretch();
         },
         QStringLiteral("texto cortado verticalmente")},
        {"unreadable text in view of a scroll area",
         [](Planted& p) { p.layout->addWidget(scroll_area_with_pale_label_at(10)); },
         QStringLiteral("\"Anular sin motivo\": contraste")},
        {"buttons covering each other",
         [](Planted& p) {
             // Placed by hand, because a layout would keep them apart. They share x from 100 to
             // 140 and y from 24 to 52, an area of 40 by 28 pixels.
             auto* save = new QPushButton(QStringLiteral("Guardar"), p.dialog.get());
             save->setGeometry(20, 20, 120, 32);
             auto* cancel = new QPushButton(QStringLiteral("Cancelar"), p.dialog.get());
             cancel->setGeometry(100, 24, 120, 32);
         },
         QStringLiteral("QPushButton \"Guardar\": se superpone con QPushButton \"Cancelar\"")},
        {"buttons side by side without a gap",
         [](Planted& p) {
             // With no spacing the buttons' edges meet without sharing a pixel, which must not
             // count as covering each other.
             auto* row = new QHBoxLayout();
             row->setSpacing(0);
             row->addWidget(new QPushButton(QStringLiteral("Anterior")));
             row->addWidget(new QPushButton(QStringLiteral("Siguiente")));
             p.layout->addLayout(row);
         },
         {}},
        {"pale label on a pale rounded button on a dark ground",
         [](Planted& p) { plant_button_on_dark_ground(p, QStringLiteral("#ffffff")); },
         QStringLiteral("QPushButton \"Exportar\": texto sobre el fondo del botón #dbe4f0")},
        {"dark label on a pale rounded button on a dark ground",
         [](Planted& p) { plant_button_on_dark_ground(p, QStringLiteral("#111827")); },
         {}},
        {"tabs that elide on purpose",
         [](Planted& p) {
             // The two long titles cannot fit in 200 pixels. The elide mode is set outright on the
             // bar, and shortening asked for in this way is not reported as clipped text.
             auto* bar = new QTabBar();
             bar->setElideMode(Qt::ElideRight);
             bar->setExpanding(false);
             bar->addTab(QStringLiteral("Marcaciones del día con su detalle completo"));
             bar->addTab(QStringLiteral("Auditoría de cambios y de accesos al sistema"));
             bar->setMaximumWidth(200);
             p.layout->addWidget(bar);
         },
         {}},
    };
    // A new dialog for every case keeps style sheets and stray children from carrying over. The
    // trace puts the case's name in each failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Planted planted;
        c.plant(planted);
        const QStringList findings = planted.check();
        // The empty text needs a branch of its own: contains() is true for it whatever the
        // findings are.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(findings.isEmpty()) << joined(findings).toStdString();
        } else {
            EXPECT_TRUE(joined(findings).contains(c.expected)) << joined(findings).toStdString();
        }
    }
}

// A window larger than the free area of the reference screen is a finding in either direction; one that fits is not.
TEST(LayoutCheckTest, FindsAWindowLargerThanTheScreen)
{
    // Read from the running platform, so the sizes below follow the screen instead of assuming
    // one.
    const QSize area = QApplication::primaryScreen()->availableGeometry().size();
    struct RoomCase
    {
        const char* name;
        QSize size;
        bool found;
    };
    // The first size leaves 40 pixels free both ways. The others pass the free area by 150 in
    // height and by 10 in width, so a small excess is covered too.
    const RoomCase cases[] = {
        {"fits", area - QSize(40, 40), false},
        {"too tall", QSize(800, area.height() + 150), true},
        {"too wide", QSize(area.width() + 10, 600), true},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        Planted planted;
        // The minimum size holds the window at the size of the case even where the platform would
        // shrink it to the screen.
        planted.dialog->setMinimumSize(c.size);
        const QStringList findings = planted.check(c.size);
        // Other findings may occur at these sizes, so the comparison looks for this one text,
        // present or absent.
        EXPECT_EQ(joined(findings).contains(QStringLiteral("más grande que el área libre de la pantalla")), c.found)
            << joined(findings).toStdString();
    }
}

// A menu is a window of its own whose entries are actions, not child widgets, so their text has to
// be read from the rows it paints.
TEST(LayoutCheckTest, ReadsMenuEntriesAgainstTheirRows)
{
    // On the white menu #f4f4f4 is about 1.1:1 and has to be reported; #1f2937 is about 14.7:1 and
    // must not be.
    const std::pair<const char*, bool> cases[] = {{"#f4f4f4", true}, {"#1f2937", false}};
    for (const auto& [text_colour, unreadable] : cases) {
        SCOPED_TRACE(text_colour);
        QMenu menu;
        menu.setStyleSheet(QStringLiteral("QMenu { background: #ffffff; color: %1; }").arg(text_colour));
        menu.addAction(QStringLiteral("Cerrar sesión"));
        // show() returns at once, where exec() would wait for the user to choose an entry. The
        // events are then processed so that the menu is laid out before it is read.
        menu.show();
        QApplication::processEvents();
        const QStringList findings = check_layout(menu);
        EXPECT_EQ(joined(findings).contains(QStringLiteral("entrada \"Cerrar sesión\" con contraste")), unreadable)
            << joined(findings).toStdString();
    }
}

// Pins the ends of the scale and the step across the minimum, since the colour cases above depend
// on both.
TEST(LayoutCheckTest, ContrastRatioFollowsTheAccessibilityFormula)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance: 1.05 / 0.05 = 21 for
    // black and white, and 1 for two equal colours.
    EXPECT_NEAR(contrast_ratio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrast_ratio(Qt::white, Qt::white), 1.0, 0.01);
    // #767676 on white is the lightest grey that still passes 4.5:1.
    EXPECT_GE(contrast_ratio(QColor(0x76, 0x76, 0x76), Qt::white), kMinimumTextContrast);
    // One step lighter gives about 4.48:1, against 4.54:1 for #767676, so a small error in the
    // formula or the limit shows here.
    EXPECT_LT(contrast_ratio(QColor(0x77, 0x77, 0x77), Qt::white), kMinimumTextContrast);
}

} // namespace
} // namespace velmora::ui_shot
