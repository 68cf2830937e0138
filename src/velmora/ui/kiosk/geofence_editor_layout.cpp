// The geofence editor laid out: the location form, the map and the technical details side by side, the catalogue
// under them, and the panels that re-flow when a large zoom narrows them.
#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/kiosk/geofence_catalog_model.h"
#include "velmora/ui/kiosk/geofence_editor.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {
namespace {

// Floors, in pixels, for the panels' minimum widths. `follow_layout_minimum` raises a minimum
// above its floor when the layout needs more and lets it fall back no further than this. The
// technical floor applies to the panel inside the column, not to the column itself.
constexpr int kTechnicalPanelMinimumWidth = 205;
constexpr int kLocationPanelMinimumWidth = 225;
constexpr int kMapPanelMinimumWidth = 330;
/// How the splitter first shares its width: location, map, technical details.
const QList<int> kPanelShares{245, 460, 225};

/// A panel held to a set minimum width still takes the width its layout needs: a splitter gives a pane no less.
void follow_layout_minimum(QWidget* panel, int floor)
{
    // With a floor of 225, a layout that needs 260 gives 260, and one that needs 180 gives 225.
    const int width = std::max(floor, panel->layout()->minimumSize().width());
    // A new minimum makes Qt lay out again, which comes back through the event filter; with the
    // width unchanged that round ends here.
    if (width != panel->minimumWidth()) {
        panel->setMinimumWidth(width);
    }
}

QLabel* wrapped_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Decimals and range come before the value, because the box rounds and clamps what it is given:
// with Qt's default maximum of 99.99 still in force, a start value of 120 would be cut.
WheelSafeDoubleSpinBox* spin(QWidget* parent, int decimals, double minimum, double maximum, double value)
{
    auto* box = new WheelSafeDoubleSpinBox(parent);
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setMinimumWidth(150);
    return box;
}

} // namespace

void GeofenceEditor::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(wrapped_label(
        QStringLiteral("Las ubicaciones se sincronizan con la Central. Seleccione una fila para editarla."), this));

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("geofenceEditorSplitter"));
    // Keeps the user from dragging a panel down to nothing; it stops at its minimum width.
    splitter->setChildrenCollapsible(false);
    QWidget* location = build_location_panel(splitter);
    QWidget* map_panel = build_map_panel(splitter);
    QWidget* technical = build_technical_column(splitter);
    // The order fixes the indexes used below: 0 location, 1 map, 2 technical details.
    // `place_technical_details` relies on it when it puts the column back at index 2.
    splitter->addWidget(location);
    splitter->addWidget(map_panel);
    splitter->addWidget(technical);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 1);
    // These are weights more than widths: of 930 in all the map has 460, just under half.
    splitter->setSizes(kPanelShares);
    layout->addWidget(splitter);
    // A splitter asks its panels for no height for their width: wrapped texts would be cut in narrow panels.
    m_splitter = splitter;
    // Their resize and layout events drive the minimum widths, the splitter's height and the
    // placement of the technical column in `eventFilter`.
    for (QWidget* panel : {location, map_panel, technical}) {
        panel->installEventFilter(this);
    }

    // Connected once all three panels exist. The start values were set before this, so filling the
    // boxes does not trigger a preview.
    for (QDoubleSpinBox* box : {m_latitude_spin, m_longitude_spin, m_radius_spin}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { refresh_preview(); });
    }
    connect(m_radius_spin, &QDoubleSpinBox::valueChanged, this, [this] { update_radius_warning(); });
    connect(m_require_box, &QCheckBox::toggled, this, [this] { refresh_preview(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_new_button = new QPushButton(QStringLiteral("Nueva ubicación"), this);
    m_save_button = new QPushButton(QStringLiteral("Guardar geocerca editada"), this);
    connect(m_new_button, &QPushButton::clicked, this, [this] { start_new_geofence(); });
    connect(m_save_button, &QPushButton::clicked, this, [this] { save_geofence(); });
    buttons->addWidget(m_new_button);
    buttons->addWidget(m_save_button);
    layout->addLayout(buttons);

    build_catalog(layout);
}

QWidget* GeofenceEditor::build_location_panel(QWidget* parent)
{
    auto* location = new QWidget(parent);
    location->setObjectName(QStringLiteral("geofenceLocationPanel"));
    location->setMinimumWidth(kLocationPanelMinimumWidth);
    // Kept because the event filter adjusts the panel's minimum width and
    // `place_technical_details` measures it.
    m_location_panel = location;
    auto* form = new QFormLayout(location);
    configure_kiosk_form(form);
    auto* title_panel = new QWidget(location);
    title_panel->setObjectName(QStringLiteral("geofenceTitlePanel"));
    // The id selector confines the rule to this panel; a bare declaration would also reach the
    // label and the field inside it.
    title_panel->setStyleSheet(QStringLiteral("#geofenceTitlePanel { border: none; background: transparent; }"));
    auto* title_layout = new QVBoxLayout(title_panel);
    title_layout->setContentsMargins(0, 0, 0, 4);
    auto* title_label = wrapped_label(QStringLiteral("Nombre de esta ubicación *"), title_panel);
    QFont bold = title_label->font();
    bold.setWeight(QFont::Bold);
    title_label->setFont(bold);
    m_title_edit = new QLineEdit(title_panel);
    m_title_edit->setObjectName(QStringLiteral("geofenceTitleEdit"));
    m_title_edit->setPlaceholderText(QStringLiteral("Ej. Oficina principal o Bodega norte"));
    m_title_edit->setMinimumHeight(34);
    keep_placeholder_whole(m_title_edit);
    m_title_edit->setToolTip(QStringLiteral("Este nombre identifica la ubicación en Windows y en la Central. No se "
                                            "permiten títulos repetidos."));
    title_layout->addWidget(title_label);
    title_layout->addWidget(m_title_edit);
    // Added without a label, the panel spans both columns of the form.
    form->addRow(title_panel);
    m_country_edit = new QLineEdit(QStringLiteral("Colombia"), location);
    m_country_edit->setPlaceholderText(QStringLiteral("Ej. Colombia"));
    keep_placeholder_whole(m_country_edit);
    form->addRow(QStringLiteral("País"), m_country_edit);
    // The box accepts 5 to 5000 m and starts at 120. A radius from 5 to 19 m can therefore be
    // entered, and the warning text below is what advises against it.
    m_radius_spin = spin(location, 0, 5, 5000, 120);
    m_radius_spin->setSuffix(QStringLiteral(" m"));
    form->addRow(QStringLiteral("Radio permitido"), m_radius_spin);
    m_radius_warning = wrapped_label(QStringLiteral("Menos de 20 m no se recomienda: algunos celulares reportan un "
                                                    "margen de error mayor y podrían rechazar a una persona que sí "
                                                    "está en la sede."),
                                     location);
    m_radius_warning->setObjectName(QStringLiteral("geofenceRadiusWarning"));
    m_radius_warning->setStyleSheet(QStringLiteral("color: #e5484d; font-weight: 700;"));
    form->addRow(m_radius_warning);
    m_city_edit = new QLineEdit(location);
    m_city_edit->setPlaceholderText(QStringLiteral("Ej. Bogotá"));
    keep_placeholder_whole(m_city_edit);
    form->addRow(QStringLiteral("Ciudad"), m_city_edit);
    auto* address_row = new QWidget(location);
    auto* address_layout = new QBoxLayout(QBoxLayout::LeftToRight, address_row);
    address_layout->setContentsMargins(0, 0, 0, 0);
    // Kept so that the event filter can turn the row into a column when the field and the button
    // no longer fit side by side.
    m_address_layout = address_layout;
    m_address_edit = new QLineEdit(address_row);
    m_address_edit->setPlaceholderText(QStringLiteral("Ej. Carrera 7 # 72-41"));
    keep_placeholder_whole(m_address_edit);
    m_search_button = new QPushButton(QStringLiteral("Buscar en el mapa"), address_row);
    connect(m_search_button, &QPushButton::clicked, this, [this] { search_address(); });
    // The stretch gives the field all spare width, while the button keeps its own size.
    address_layout->addWidget(m_address_edit, 1);
    address_layout->addWidget(m_search_button, 0, Qt::AlignLeft);
    // The event filter recognises this row as the parent of `m_address_edit`, so the field has to
    // stay a direct child of it.
    address_row->installEventFilter(this);
    form->addRow(QStringLiteral("Dirección (opcional)"), address_row);
    m_results_combo = new WheelSafeComboBox(location);
    m_results_combo->setPlaceholderText(QStringLiteral("Seleccione un resultado de la búsqueda"));
    keep_placeholder_whole(m_results_combo);
    // There is nothing to choose from before a search.
    m_results_combo->setEnabled(false);
    // The index is -1 when the combo is emptied or loses its current entry, and that reaches the
    // handler too.
    connect(m_results_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        select_geocoding_result(index);
    });
    form->addRow(QStringLiteral("Resultados"), m_results_combo);

    return location;
}

QWidget* GeofenceEditor::build_map_panel(QWidget* parent)
{
    auto* map_panel = new QWidget(parent);
    map_panel->setObjectName(QStringLiteral("geofenceMapPanel"));
    map_panel->setMinimumWidth(kMapPanelMinimumWidth);
    auto* map_layout = new QVBoxLayout(map_panel);
    map_layout->setContentsMargins(0, 0, 0, 0);
    map_layout->addWidget(
        wrapped_label(QStringLiteral("Arrastre para mover el mapa · doble clic para elegir el punto"), map_panel));
    GeofencePreviewOptions map_options = m_options.map;
    if (map_options.task_runner == nullptr) {
        // The map decodes its tiles in the editor's runner.
        map_options.task_runner = m_options.task_runner;
    }
    // The map has to stay a direct child of this panel: there is no member for the panel, and the
    // sizing code reaches it through `m_map->parentWidget()`.
    m_map = new GeofencePreview(map_panel, std::move(map_options));
    // The stretch hands the panel's spare height to the map, not to the two labels.
    map_layout->addWidget(m_map, 1);
    m_approximate_label = wrapped_label(approximate_address(QStringLiteral("pendiente")), map_panel);
    m_approximate_label->setObjectName(QStringLiteral("geofenceApproximateAddress"));
    // The label shows address text that comes from outside the program. As plain text it appears
    // literally; by default a QLabel would render anything that looks like markup.
    m_approximate_label->setTextFormat(Qt::PlainText);
    map_layout->addWidget(m_approximate_label);
    connect(m_map, &GeofencePreview::location_selected, this, &GeofenceEditor::select_on_map);

    return map_panel;
}

QWidget* GeofenceEditor::build_technical_column(QWidget* parent)
{
    auto* technical = new QWidget(parent);
    technical->setObjectName(QStringLiteral("geofenceTechnicalColumn"));
    // The column holds the toggle and the panel. The toggle hides just the panel, while the column
    // as a whole is what moves between the splitter and the place below it.
    m_technical_column = technical;
    auto* technical_layout = new QVBoxLayout(technical);
    technical_layout->setContentsMargins(0, 0, 0, 0);
    m_technical_toggle = new QToolButton(technical);
    m_technical_toggle->setObjectName(QStringLiteral("geofenceTechnicalToggle"));
    m_technical_toggle->setText(QStringLiteral("Detalles técnicos"));
    m_technical_toggle->setCheckable(true);
    // Checked before the signal is connected, since the handler uses `m_technical_panel`, which is
    // created further down. For the same reason the open arrow is set by hand here.
    m_technical_toggle->setChecked(true);
    m_technical_toggle->setAutoRaise(true);
    m_technical_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_technical_toggle->setArrowType(Qt::DownArrow);
    // Its arrow grows with the text.
    follow_zoom_in_icon_size(m_technical_toggle);
    m_technical_panel = new QWidget(technical);
    m_technical_panel->setObjectName(QStringLiteral("geofenceTechnicalPanel"));
    m_technical_panel->setMinimumWidth(kTechnicalPanelMinimumWidth);
    connect(m_technical_toggle, &QToolButton::toggled, this, [this](bool on) {
        m_technical_panel->setVisible(on);
        m_technical_toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    });
    // The coordinates are a form; the two texts below it wrap in a box layout, which gives them their height.
    auto* technical_body = new QVBoxLayout(m_technical_panel);
    technical_body->setContentsMargins(0, 0, 0, 0);
    technical_body->setSpacing(10);
    auto* technical_form = new QFormLayout;
    configure_kiosk_form(technical_form);
    technical_body->addLayout(technical_form);
    // Seven decimals resolve about a centimetre: a degree of latitude is roughly 111 km, so
    // 0.0000001 degrees is about 1.1 cm. The ranges are those of valid coordinates.
    m_latitude_spin = spin(m_technical_panel, 7, -90, 90, 0);
    m_longitude_spin = spin(m_technical_panel, 7, -180, 180, 0);
    m_accuracy_spin = spin(m_technical_panel, 0, 5, 500, 50);
    m_accuracy_spin->setSuffix(QStringLiteral(" m"));
    m_require_box = new QCheckBox(QStringLiteral("Exigir geocerca"), m_technical_panel);
    m_require_box->setChecked(true);
    m_status_label = wrapped_label(QStringLiteral("Sin configuracion local para esta sede"), m_technical_panel);
    technical_form->addRow(QStringLiteral("Latitud"), m_latitude_spin);
    technical_form->addRow(QStringLiteral("Longitud"), m_longitude_spin);
    technical_form->addRow(QStringLiteral("Precisión GPS máxima"), m_accuracy_spin);
    technical_form->addRow(QStringLiteral("Validación"), m_require_box);
    technical_body->addWidget(new QLabel(QStringLiteral("Estado"), m_technical_panel));
    technical_body->addWidget(m_status_label);
    technical_body->addWidget(new QLabel(QStringLiteral("Sincronización"), m_technical_panel));
    technical_body->addWidget(
        wrapped_label(QStringLiteral("La sede se comparte con la Central. Cuando esta instalación tiene enlace con la "
                                     "Central, los cambios locales necesitan conexión y se escriben primero en la "
                                     "Central; los cambios hechos en la Central llegan solos a este equipo."),
                      m_technical_panel));
    technical_layout->addWidget(m_technical_toggle);
    technical_layout->addWidget(m_technical_panel);
    // Takes up the spare height, so the toggle stays at the top when the panel is folded away.
    technical_layout->addStretch(1);

    return technical;
}

void GeofenceEditor::build_catalog(QVBoxLayout* layout)
{
    auto* catalog_title = new QLabel(QStringLiteral("Ubicaciones sincronizadas"), this);
    QFont semibold = catalog_title->font();
    semibold.setWeight(QFont::DemiBold);
    catalog_title->setFont(semibold);
    layout->addWidget(catalog_title);
    m_catalog_empty_note = wrapped_label(
        QStringLiteral("Todavía no hay ubicaciones. Complete el formulario de arriba y pulse «Guardar nueva "
                       "geocerca» para agregar una; las ubicaciones creadas en la Central aparecen aquí solas cuando "
                       "esta instalación tiene enlace con ella."),
        this);
    m_catalog_empty_note->setObjectName(QStringLiteral("geofenceCatalogEmptyNote"));
    // Hidden until `apply_catalog` knows the list is empty; a table not yet loaded would otherwise
    // be announced as having no geofences.
    m_catalog_empty_note->setVisible(false);
    layout->addWidget(m_catalog_empty_note);
    m_catalog_model = new GeofenceCatalogModel(this);
    m_catalog_table = new QTableView(this);
    m_catalog_table->setObjectName(QStringLiteral("geofenceCatalogTable"));
    m_catalog_table->setModel(m_catalog_model);
    m_catalog_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows, one at a time: `edit_selected_geofence` works from the row of the current index
    // alone.
    m_catalog_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_catalog_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_catalog_table->verticalHeader()->hide();
    // With fixed sections every row has the default height, which `apply_catalog` sets again for
    // the current font. `fit_catalog_height` then adds up the header's length, which counts
    // although the header is hidden.
    m_catalog_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_catalog_table->verticalHeader()->setDefaultSectionSize(workspace_row_height(*m_catalog_table));
    // Title and address share the width left over by the branch, radius and state columns, which
    // take what their contents need. The indexes follow the model's column order, so a change
    // there has to be repeated here.
    m_catalog_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_catalog_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_catalog_table->horizontalHeader()->setStretchLastSection(false);
    for (int column = 2; column < 5; ++column) {
        m_catalog_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_catalog_table->setWordWrap(false);
    // The same floor as in `fit_catalog_height`, so the table has its least height before the
    // first rows arrive.
    m_catalog_table->setMinimumHeight(150);
    connect(m_catalog_table, &QTableView::doubleClicked, this, [this] { edit_selected_geofence(); });
    // A resize can make the horizontal scroll bar appear or go, and its height is part of the
    // table's height.
    m_catalog_table->installEventFilter(this);
    layout->addWidget(m_catalog_table);
    auto* edit = new QPushButton(QStringLiteral("Editar ubicación seleccionada"), this);
    connect(edit, &QPushButton::clicked, this, [this] { edit_selected_geofence(); });
    layout->addWidget(edit, 0, Qt::AlignLeft);
}

// Handles three kinds of watched widgets: the catalogue table, the address row and, in the last
// branch, the splitter's panels together with the page's viewport. It reacts to events without
// consuming them: each path ends in the base class.
bool GeofenceEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Resize && event->type() != QEvent::LayoutRequest) {
        return QGroupBox::eventFilter(watched, event);
    }
    if (watched == m_catalog_table) {
        fit_catalog_height();
    } else if (m_address_edit != nullptr && watched == m_address_edit->parentWidget()) {
        // The search button beside the address while both fit whole, below it in a narrow panel (a large zoom), so
        // the example address is never cut.
        const int beside = std::max(placeholder_width(*m_address_edit), m_address_edit->minimumSizeHint().width()) +
                           m_address_layout->spacing() +
                           m_search_button->sizeHint().width();
        // Say the example text needs 170, the spacing 6 and the button 130, so 306 in all: a row
        // 320 wide keeps them side by side, one of 290 puts the button below.
        const auto direction = m_address_edit->parentWidget()->width() >= beside ? QBoxLayout::LeftToRight
                                                                                 : QBoxLayout::TopToBottom;
        if (m_address_layout->direction() != direction) {
            m_address_layout->setDirection(direction);
        }
    } else {
        // Their set widths are floors: the coordinates' labels, the examples in the location's fields and the map's
        // attribution stay whole when a large zoom widens them.
        follow_layout_minimum(m_technical_panel, kTechnicalPanelMinimumWidth);
        follow_layout_minimum(m_location_panel, kLocationPanelMinimumWidth);
        follow_layout_minimum(m_map->parentWidget(), kMapPanelMinimumWidth);
        // A splitter asks its panels for no height for their width: wrapped texts would be cut in narrow panels.
        int needed = 0;
        // The splitter must be as tall as its neediest panel. A wrapped text grows taller as its
        // panel gets narrower, so the height is asked for at the present width; a panel without a
        // width yet counts with its size hint alone. Needs of 380, 410 and 520 give 520.
        for (int i = 0; i < m_splitter->count(); ++i) {
            QWidget* panel = m_splitter->widget(i);
            needed = std::max(needed, panel->minimumSizeHint().height());
            if (panel->layout() != nullptr && panel->layout()->hasHeightForWidth() && panel->width() > 0) {
                needed = std::max(needed, panel->layout()->totalHeightForWidth(panel->width()));
            }
        }
        if (needed != m_splitter->minimumHeight()) {
            m_splitter->setMinimumHeight(needed);
        }
        // Later, never while Qt walks the widgets being shown or laid out: the move changes their children.
        if (!m_technical_placement_queued) {
            // One resize of the page sends events from several watched widgets; the flag folds
            // them into a single queued call.
            m_technical_placement_queued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Cleared before the placement, so that events caused by moving the column can
                    // queue another check.
                    m_technical_placement_queued = false;
                    // The editor may have been shut down between queuing and running.
                    if (!m_closing) {
                        place_technical_details();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void GeofenceEditor::attach_to_page(QScrollArea* page)
{
    // `page` must not be null, as its viewport is used at once. Until this call `m_page` is null
    // and `place_technical_details` leaves the column where it is.
    m_page = page;
    // The page cannot scroll sideways: its width decides where the technical details go.
    m_page->viewport()->installEventFilter(this);
}

void GeofenceEditor::place_technical_details()
{
    const QWidget* content = m_page != nullptr ? m_page->widget() : nullptr;
    if (content == nullptr || !m_page->viewport()->isVisible() || m_splitter->width() <= 0) {
        return; // not laid out yet
    }
    // Beside the map while the three panels fit the page (which cannot scroll sideways), under the location and the
    // map when a large zoom makes them wider than that.
    const auto least = [](const QWidget* panel) { return std::max(panel->minimumWidth(), panel->minimumSizeHint().width()); };
    // The room is the viewport less what the page puts around the splitter. With content 1000 wide
    // and a splitter of 940, that is 60; a viewport of 900 leaves 840.
    const int room = m_page->viewport()->width() - (content->width() - m_splitter->width());
    // With minimums of 225, 330 and 205 and handles of 5, this comes to 770, which fits a room of
    // 840. Both handles count even while the column lies below, so the result does not depend on
    // where the column is now and the layout does not flip back and forth.
    const int beside = least(m_location_panel) + least(m_map->parentWidget()) + least(m_technical_column) +
                       2 * m_splitter->handleWidth();
    // The column's parent is the record of its present place; when it already matches the space
    // available, nothing moves.
    const bool in_splitter = m_technical_column->parentWidget() == m_splitter;
    if (beside <= room && !in_splitter) {
        // Added at the end, the column is index 2 again. Its stretch and the shares are set anew
        // to restore the three-panel division of the width.
        m_splitter->addWidget(m_technical_column);
        m_splitter->setStretchFactor(2, 1);
        m_splitter->setSizes(kPanelShares);
        // Changing a widget's parent hides it, so it has to be shown again after either move.
        m_technical_column->show();
    } else if (beside > room && in_splitter) {
        // The cast holds because the splitter's parent is the editor itself, whose layout is the
        // QVBoxLayout made in `build`.
        auto* group_layout = static_cast<QBoxLayout*>(m_splitter->parentWidget()->layout());
        // Directly after the splitter, which keeps the column above the buttons and the catalogue.
        group_layout->insertWidget(group_layout->indexOf(m_splitter) + 1, m_technical_column);
        m_technical_column->show();
    }
}

} // namespace velmora::ui
