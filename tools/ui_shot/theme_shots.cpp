/*
 * Builds two sample windows out of demo data, one with a top bar, metric cards, a form and a
 * table, the other with the icon set, and registers both as shots of the "gallery" group. The
 * registration objects at the end carry the address of a builder, which takes its zoom, and for
 * the top bar also its user and time, from the ShotContext. Small helpers make the parts and hang
 * them under the parent they are given, so the returned window owns the tree. Icon buttons are
 * configured while the window is built and refreshed later through the spec's settle step, once
 * styling can affect their tint.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "shot_registry.h"
#include "velmora/config/app_settings.h"
#include "velmora/ui/theme/app_icon.h"
#include "velmora/ui/theme/context_help_button.h"
#include "velmora/ui/theme/greeting.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/ui_runtime_folder.h"

namespace velmora::ui_shot {
namespace {

// The parent owns the label, so callers may drop the pointer. Without an object name the label
// stays unnamed and a stylesheet can reach it just by class or ancestry. Names are read as
// Latin-1, so keep them ASCII; accented text belongs in the QString.
QLabel* label(const QString& text, QWidget* parent, const char* object_name = nullptr)
{
    auto* result = new QLabel(text, parent);
    if (object_name != nullptr) {
        result->setObjectName(QString::fromLatin1(object_name));
    }
    return result;
}

// Icon buttons grow with the zoom as the main window grows its own: 35 % of the zoom's change, never below 80 %.
int scaled_px(int size, int zoom)
{
    // Zoom 150 gives 1 + 0.5 * 0.35 = 1.175, so a 40 px side becomes 47 px; zoom 50 gives 0.825.
    // The floor of 0.8 takes over below a zoom of about 43.
    const double factor = std::max(0.8, 1.0 + (zoom - 100) / 100.0 * 0.35);
    // Rounds to the nearest pixel instead of truncating, and never returns 0, which would leave a
    // button or icon without a size.
    return std::max(1, static_cast<int>(std::lround(size * factor)));
}

// Button side and icon side go through the same scaling, so their proportion holds apart from
// rounding. The icon name is read as Latin-1 but the tooltip as UTF-8, so a tooltip may carry
// accents.
QToolButton*
icon_button(const char* icon, const char* tooltip, int zoom, QWidget* parent, const char* object_name = nullptr)
{
    auto* button = new QToolButton(parent);
    // The name is set before the button is configured, so the configuring call already finds it in
    // place.
    if (object_name != nullptr) {
        button->setObjectName(QString::fromLatin1(object_name));
    }
    ui::configure_icon_button(button,
                              QString::fromLatin1(icon),
                              QString::fromUtf8(tooltip),
                              std::nullopt,
                              scaled_px(ui::kIconButtonSize, zoom),
                              scaled_px(ui::kIconButtonIconSize, zoom));
    return button;
}

// The main window's top bar as the shell builds it: greeting, accent, context help, badges, zoom and gear.
QFrame* build_top_bar(const ShotContext& context, QWidget* parent)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("mainTopBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);

    // User and time come from the context and not from the system clock, so the same context asks
    // for the same greeting on each run.
    const ui::GreetingParts greeting = ui::build_dashboard_greeting_parts(context.user, context.now);
    auto* title_block = new QVBoxLayout();
    title_block->setSpacing(2);
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(6);
    QLabel* title = label(greeting.title, bar, "mainHeaderTitle");
    // The label shows just the title part; the tooltip holds the full greeting for the same user
    // and moment.
    title->setToolTip(ui::build_dashboard_greeting(context.user, context.now));
    title_row->addWidget(title);
    QLabel* accent = label({}, bar, "greetingAccentIcon");
    // The 20 px picture is centred in a 22 px square, which leaves one pixel free at each side.
    accent->setFixedSize(22, 22);
    accent->setAlignment(Qt::AlignCenter);
    accent->setPixmap(ui::get_icon(QStringLiteral("greeting-spark")).pixmap(20, 20));
    accent->setToolTip(QStringLiteral("Saludo"));
    title_row->addWidget(accent);
    title_row->addWidget(
        new ui::ContextHelpButton(QStringLiteral("Muestra una explicación breve de la sección actual."), bar));
    // Takes the spare width inside the title row, so the accent and the help button stay right
    // behind the title instead of drifting apart.
    title_row->addStretch(1);
    title_block->addLayout(title_row);
    title_block->addWidget(label(greeting.subtitle, bar, "mainHeaderSubtitle"));
    // The title block is the one item here with a stretch factor, so it absorbs the spare width
    // and pushes the badges, zoom controls, gear and exit button to the right edge.
    row->addLayout(title_block, 1);

    row->addWidget(label(QStringLiteral("Comercial Andina SAS"), bar, "companyBadge"), 0, Qt::AlignVCenter);
    row->addWidget(
        label(QStringLiteral("BETA · v%1").arg(QString::fromLatin1(config::APP_VERSION)), bar, "appVersionBadge"),
        0,
        Qt::AlignVCenter);
    // The zoom buttons get a container of their own because they sit 2 px apart, while the bar's
    // row spaces its items by 8 px. Its zero margins keep it from adding height or width around
    // them.
    auto* zoom = new QWidget(bar);
    zoom->setObjectName(QStringLiteral("mainZoomControls"));
    auto* zoom_row = new QHBoxLayout(zoom);
    zoom_row->setContentsMargins(0, 0, 0, 0);
    zoom_row->setSpacing(2);
    for (const auto& [name, text] :
         {std::pair{"zoomOutButton", "A-"}, std::pair{"zoomResetButton", "100%"}, std::pair{"zoomInButton", "A+"}}) {
        auto* button = new QToolButton(zoom);
        button->setObjectName(QString::fromLatin1(name));
        // The reset button shows the context's zoom, for example "125%" at zoom 125, so the "100%"
        // in the list above is never displayed. The other two buttons use their text from the
        // list.
        button->setText(QString::fromLatin1(name) == QStringLiteral("zoomResetButton")
                            ? QStringLiteral("%1%").arg(context.zoom)
                            : QString::fromLatin1(text));
        zoom_row->addWidget(button);
    }
    row->addWidget(zoom, 0, Qt::AlignVCenter);
    QToolButton* gear = icon_button("settings", "Cambiar diseno", context.zoom, bar, "appearanceGearButton");
    // The property arrives after icon_button has configured the icon. The refresh in
    // retint_as_shown runs later, with the property in place.
    gear->setProperty("serverConnected", true);
    row->addWidget(gear, 0, Qt::AlignVCenter);
    auto* exit = new QPushButton(QStringLiteral("Salir"), bar);
    exit->setObjectName(QStringLiteral("logoutButton"));
    row->addWidget(exit, 0, Qt::AlignVCenter);
    return bar;
}

// Tone and state become dynamic properties, on which a stylesheet can select. They are set before
// the card is first shown; Qt does not restyle a widget by itself when such a property changes
// later, so a change at run time would need the style polished again.
QFrame* metric_card(const QString& caption, const QString& value, const char* tone, const char* state, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("metricCard"));
    card->setProperty("metricTone", QString::fromLatin1(tone));
    card->setProperty("metricState", QString::fromLatin1(state));
    card->setMinimumWidth(150);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    column->addWidget(label(caption, card));
    column->addWidget(label(value, card, "metricValue"));
    return card;
}

// One counter places the rows: a caption uses row as it is and its field uses row++, so both land
// on the same line. Keep that order when adding a pair, or the caption and its field end up on
// different lines.
QFrame* form_panel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("detailPanelCard"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int row = 0;
    grid->addWidget(label(QStringLiteral("Nombre"), panel), row, 0);
    grid->addWidget(new QLineEdit(QStringLiteral("Laura Gómez Restrepo"), panel), row++, 1);
    grid->addWidget(label(QStringLiteral("Buscar"), panel), row, 0);
    // Left without text on purpose: a line edit paints its placeholder just while it is empty.
    auto* search = new QLineEdit(panel);
    search->setPlaceholderText(QStringLiteral("Nombre o documento"));
    grid->addWidget(search, row++, 1);
    grid->addWidget(label(QStringLiteral("Documento"), panel), row, 0);
    auto* locked = new QLineEdit(QStringLiteral("1.023.456.789"), panel);
    locked->setEnabled(false);
    grid->addWidget(locked, row++, 1);
    grid->addWidget(label(QStringLiteral("Horario"), panel), row, 0);
    auto* schedule = new QComboBox(panel);
    schedule->addItems({QStringLiteral("Turno mañana 06:00-14:00"), QStringLiteral("Turno tarde 14:00-22:00")});
    grid->addWidget(schedule, row++, 1);
    grid->addWidget(label(QStringLiteral("Horas semanales"), panel), row, 0);
    auto* hours = new QSpinBox(panel);
    hours->setRange(0, 60);
    hours->setValue(44);
    grid->addWidget(hours, row++, 1);
    grid->addWidget(label(QStringLiteral("Ingreso"), panel), row, 0);
    // A fixed date, since today's date would make the pictures differ from one day to the next.
    auto* date = new QDateEdit(QDate(2026, 3, 10), panel);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    grid->addWidget(date, row++, 1);
    auto* options = new QHBoxLayout();
    auto* active = new QCheckBox(QStringLiteral("Activo"), panel);
    active->setChecked(true);
    options->addWidget(active);
    options->addWidget(new QCheckBox(QStringLiteral("Marca en kiosco"), panel));
    // Radio buttons under the same parent exclude one another, so this one and "Nocturno" form a
    // pair without a button group. The check boxes share the parent too but stay independent.
    auto* day = new QRadioButton(QStringLiteral("Diurno"), panel);
    day->setChecked(true);
    options->addWidget(day);
    options->addWidget(new QRadioButton(QStringLiteral("Nocturno"), panel));
    options->addStretch(1);
    grid->addLayout(options, row++, 0, 1, 2);

    auto* buttons = new QHBoxLayout();
    auto* disabled = new QPushButton(QStringLiteral("Exportar"), panel);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    auto* remove = new QPushButton(QStringLiteral("Eliminar"), panel);
    remove->setObjectName(QStringLiteral("dialogDeleteButton"));
    buttons->addWidget(remove);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), panel);
    cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    buttons->addWidget(cancel);
    auto* save = new QPushButton(QStringLiteral("Guardar"), panel);
    save->setObjectName(QStringLiteral("dialogSaveButton"));
    // Outside a QDialog this brings no Enter key handling; it gives the button the look of a
    // default button.
    save->setDefault(true);
    buttons->addWidget(save);
    grid->addLayout(buttons, row++, 0, 1, 2);
    // After the eight rows 0 to 7 the counter stands at 8, an empty row. Giving it the stretch
    // collects the spare height at the bottom, so the fields keep their spacing when the panel is
    // taller than its content.
    grid->setRowStretch(row, 1);
    return panel;
}

QWidget* table_tabs(int zoom, QWidget* parent)
{
    auto* tabs = new QTabWidget(parent);
    tabs->setObjectName(QStringLiteral("mainTabs"));
    auto* page = new QWidget(tabs);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto* tools = new QHBoxLayout();
    tools->setSpacing(4);
    tools->addWidget(icon_button("refresh", "Actualizar vista", zoom, page));
    tools->addWidget(icon_button("filter", "Filtrar", zoom, page));
    tools->addWidget(icon_button("export", "Exportar CSV", zoom, page));
    tools->addWidget(icon_button("spreadsheet", "Exportar Excel", zoom, page));
    tools->addStretch(1);
    column->addLayout(tools);

    const QStringList headers{QStringLiteral("Empleado"),
                              QStringLiteral("Fecha"),
                              QStringLiteral("Entrada"),
                              QStringLiteral("Salida"),
                              QStringLiteral("Estado")};
    // The cells follow the order of the headers, and a row must hold as many cells as there are
    // headers, because the fill loop runs over the row's own length.
    const QStringList rows[] = {
        {QStringLiteral("Laura Gómez"),
         QStringLiteral("2026-03-10"),
         QStringLiteral("06:02"),
         QStringLiteral("14:05"),
         QStringLiteral("Completo")},
        {QStringLiteral("Andrés Peña"),
         QStringLiteral("2026-03-10"),
         QStringLiteral("06:17"),
         QStringLiteral("14:00"),
         QStringLiteral("Tarde 17 min")},
        {QStringLiteral("Marta Ruiz"),
         QStringLiteral("2026-03-10"),
         QStringLiteral("13:58"),
         QStringLiteral("-"),
         QStringLiteral("En turno")},
        {QStringLiteral("Juan Ospina"),
         QStringLiteral("2026-03-09"),
         QStringLiteral("22:01"),
         QStringLiteral("06:03"),
         QStringLiteral("Nocturno")},
    };
    // The row count 4 is repeated in the fill loop and in the minimum height below; a row added to
    // the data needs all three changed.
    auto* table = new QTableWidget(4, static_cast<int>(headers.size()), page);
    table->setHorizontalHeaderLabels(headers);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            // The table takes ownership of the item.
            table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
        }
        table->setRowHeight(r, 40);
    }
    // Sized by the styled fonts and paddings, which only exist once the profile's stylesheet is applied.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    // Selects the second row, so the picture shows the selection colours next to plain and
    // alternating rows.
    table->selectRow(1);
    // Room for the four 40 px rows, the header and 4 px to spare: a header 30 px high gives 160 +
    // 30 + 4 = 194 px. Without it the layout could shrink the table until rows scroll out of the
    // picture.
    table->setMinimumHeight(4 * 40 + table->horizontalHeader()->sizeHint().height() + 4);
    column->addWidget(table);
    tabs->addTab(page, QStringLiteral("Marcaciones"));
    // The first tab added stays current, so these empty pages are there to show unselected tabs.
    tabs->addTab(new QWidget(tabs), QStringLiteral("Empleados"));
    tabs->addTab(new QWidget(tabs), QStringLiteral("Auditoría"));
    return tabs;
}

std::unique_ptr<QWidget> build_widgets_gallery(const ShotContext& context)
{
    auto window = std::make_unique<QMainWindow>();
    auto* central = new QWidget(window.get());
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The outer column has no margins, so the bar runs from edge to edge; the content below it
    // brings its own margins.
    column->addWidget(build_top_bar(context, central));

    auto* content = new QVBoxLayout();
    content->setContentsMargins(16, 14, 16, 16);
    content->setSpacing(12);
    auto* metrics = new QHBoxLayout();
    metrics->setSpacing(10);
    metrics->addWidget(metric_card(QStringLiteral("Empleados activos"), QStringLiteral("128"), "primary", "", central));
    metrics->addWidget(metric_card(QStringLiteral("En turno"), QStringLiteral("42"), "", "active", central));
    metrics->addWidget(metric_card(QStringLiteral("Sin marcar"), QStringLiteral("3"), "alert", "normal", central));
    metrics->addWidget(metric_card(QStringLiteral("Ausencias"), QStringLiteral("0"), "neutral", "idle", central));
    content->addLayout(metrics);
    auto* panels = new QHBoxLayout();
    panels->setSpacing(12);
    // Form and table share the width 2 to 3 as far as their size hints allow. At 1180 px, less 32
    // px of margins and 12 px of spacing, 1136 px remain, about 454 for the form and 682 for the
    // table.
    panels->addWidget(form_panel(central), 2);
    panels->addWidget(table_tabs(context.zoom, central), 3);
    content->addLayout(panels, 1);
    column->addLayout(content, 1);
    window->setCentralWidget(central);
    return window;
}

// Every icon name on a configured button with its name below, the named tints and the connection tints.
std::unique_ptr<QWidget> build_icons_gallery(const ShotContext& context)
{
    auto window = std::make_unique<QMainWindow>();
    auto* central = new QWidget(window.get());
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // The list comes from the icon provider, so a name added there appears in the gallery without
    // a change here.
    const QStringList names = ui::icon_names();
    // Fewer columns as the zoom grows, so the gallery stays within the reference screen.
    const int kColumns = std::max(4, 1000 / context.zoom);
    // The column count above is an integer division: 10 at zoom 100, 6 at zoom 150, and 4 from
    // zoom 250 on. The zoom must not be 0.
    for (int i = 0; i < names.size(); ++i) {
        auto* cell = new QVBoxLayout();
        cell->setSpacing(2);
        auto* button = new QToolButton(central);
        ui::configure_icon_button(button,
                                  names[i],
                                  names[i],
                                  std::nullopt,
                                  scaled_px(ui::kIconButtonSize, context.zoom),
                                  scaled_px(ui::kIconButtonIconSize, context.zoom));
        cell->addWidget(button, 0, Qt::AlignHCenter);
        QLabel* caption = label(names[i], central);
        caption->setAlignment(Qt::AlignHCenter);
        // Keeps the columns even under short names. Ten filled columns need at least 10 * 96 + 9 *
        // 6 = 1014 px, so at zoom 100 they can make the window wider than the sheet's minimum.
        caption->setMinimumWidth(96);
        cell->addWidget(caption);
        // Fills row by row: with ten columns, index 23 goes to row 2, column 3.
        grid->addLayout(cell, i / kColumns, i % kColumns);
    }
    column->addLayout(grid);

    auto* tints = new QHBoxLayout();
    tints->setSpacing(10);
    // Pairs of object name and icon name. The object name also serves as the tooltip.
    const std::pair<const char*, const char*> named[] = {
        {"alertCardCloseButton", "dismiss"},
        {"alertCardRestoreButton", "restore"},
        {"employeeCalendarButton", "calendar"},
        {"eventsRowDeleteButton", "trash"},
        {"employeeDeactivateButton", "toggle_on"},
        {"employeeActivateButton", "toggle_off"},
    };
    for (const auto& [object_name, icon] : named) {
        tints->addWidget(icon_button(icon, object_name, context.zoom, central, object_name));
    }
    // Puts both connection states side by side in one picture, so neither needs a shot of its own.
    for (bool connected : {true, false}) {
        QToolButton* button = icon_button("settings", connected ? "Conectado" : "Sin conexion", context.zoom, central);
        button->setProperty("serverConnected", connected);
        tints->addWidget(button);
        tints->addWidget(
            label(connected ? QStringLiteral("Central conectada") : QStringLiteral("Sin conexión"), central));
    }
    tints->addStretch(1);
    const std::optional<QString> ui_folder = ui::UiFolderLocator::standard().resolve({});
    auto* logo = label({}, central, "vantorelBrandLogo");
    logo->setFixedSize(46, 46);
    logo->setAlignment(Qt::AlignCenter);
    // Without a resolved folder the label stays empty but keeps its fixed 46 px square, so the
    // rest of the row does not move.
    if (ui_folder) {
        logo->setPixmap(
            QIcon(QDir(*ui_folder).filePath(QStringLiteral("assets/vantorel_attendance_logo.svg"))).pixmap(44, 44));
    }
    tints->addWidget(logo);
    auto* app_icon = label({}, central);
    app_icon->setPixmap(ui::load_app_icon().pixmap(64, 64));
    tints->addWidget(app_icon);
    column->addLayout(tints);
    column->addStretch(1);
    window->setCentralWidget(central);
    return window;
}

// The desktop tints its icon buttons again once its window is styled and shown (after every profile and zoom
// change, and the top bar after its connection changes): only then are the grounds under them known.
void retint_as_shown(QWidget& window)
{
    ui::refresh_configured_icon_buttons(&window);
}

// Both sheets share the group, the standard variants and the settle step; they differ in state
// name, builder and minimum size. A new gallery sheet made through here gets the retint without
// further setup.
ShotSpec gallery_sheet(const char* state, std::unique_ptr<QWidget> (*build)(const ShotContext&), QSize minimum_size)
{
    ShotSpec spec{"gallery", state, build, standard_variants(), minimum_size};
    spec.settle = &retint_as_shown;
    return spec;
}

// Registration happens when these namespace-scope objects are constructed, during static
// initialization. Widgets cannot exist before the QApplication does, so just the builder's address
// is passed here and the window is made when the builder is called.
const ShotRegistration kWidgetsGallery{gallery_sheet("widgets", &build_widgets_gallery, {1180, 640})};
const ShotRegistration kIconsGallery{gallery_sheet("icons", &build_icons_gallery, {900, 360})};

} // namespace
} // namespace velmora::ui_shot
