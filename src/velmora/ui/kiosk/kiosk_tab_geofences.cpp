// The kiosk tab's geofence editor: the form of one branch's geofence, the map, the address search with its
// reverse lookup, and the catalogue of saved geofences.
#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionFrame>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/services.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/kiosk/geocoding_search.h"
#include "velmora/ui/kiosk/kiosk_tab.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {
namespace {

// Builds the geofence editor and carries values between its form, the map, the address lookups and
// the saved records. Loads and saves run as jobs whose callbacks fill or reload the form. A point
// picked on the map or among the search results passes through select_geofence_on_map, which sets
// the coordinates and asks for an approximate address. The creating flag and the editing branch
// are shared state: they steer the buttons, the branch id of a save and whether a looked-up
// address may be written back. build_geofence_group has to run first, because the other methods
// use its widgets.
constexpr std::string_view kLogger = "velmora.kiosk_tab";
// The starting minimum width of the technical panel and its floor afterwards: eventFilter raises
// the minimum above it when the panel's layout needs more, and lets it come back down to this
// value.
constexpr int kTechnicalPanelMinimumWidth = 205;

QLabel* wrapped_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The order of the setters matters. A new double spin box holds two decimals and stops at 99.99,
// so a value of 120 set before the range would be clamped, and a coordinate set before the
// decimals would be rounded to two.
WheelSafeDoubleSpinBox* spin(QWidget* parent, int decimals, double minimum, double maximum, double value)
{
    auto* box = new WheelSafeDoubleSpinBox(parent);
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setMinimumWidth(150);
    return box;
}

/// A field at least as wide as its placeholder, at any zoom: the example address is read whole before typing.
class PlaceholderWideEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    QSize minimumSizeHint() const override
    {
        // The space around the text is the field's width less the width left for its contents, so
        // the field's current size cancels out. A field 200 wide with 190 inside and no text
        // margins needs 200 - 190 + 4 = 14 around the text; a placeholder of 130 then asks for
        // 144. eventFilter uses this hint to place the search button.
        QSize hint = QLineEdit::minimumSizeHint();
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect inside = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        const QMargins margins = textMargins();
        // The style's frame and padding around the text, and the two pixels the field keeps at each side of it.
        const int chrome = width() - inside.width() + margins.left() + margins.right() + 4;
        hint.setWidth(std::max(hint.width(), fontMetrics().horizontalAdvance(placeholderText()) + chrome));
        return hint;
    }
};

QString approximate(const QString& text)
{
    return QStringLiteral("Dirección aproximada: %1").arg(text);
}

// The ids already taken; save_geofence hands them to unique_branch_code when it derives an id for
// a new geofence.
QStringList branch_ids(const std::vector<application::BranchGeofence>& geofences)
{
    QStringList ids;
    for (const auto& geofence : geofences) {
        ids.append(QString::fromStdString(geofence.branch_id));
    }
    return ids;
}

// A geofence without a title goes by its branch id, in the form and the catalogue as well as in
// the check for repeated names, so such an id also counts as a taken name.
QString title_of(const application::BranchGeofence& geofence)
{
    return QString::fromStdString(geofence.title.empty() ? geofence.branch_id : geofence.title);
}

// What the form's job brings back. The list is filled just when the branch has no geofence of its
// own; it then tells whether anything is saved at all and where the map should open.
struct FormLoad
{
    std::optional<application::BranchGeofence> geofence;
    std::vector<application::BranchGeofence> geofences;
};

// What a save brings back to the form. When repeated is true nothing was saved, and the other two
// fields hold no result.
struct SaveOutcome
{
    bool repeated = false;
    QString branch_id;
    bool shared_with_central = false;
};

} // namespace

// Creates the widgets, then wires them. The spin boxes and the checkbox get their starting values
// before their signals are connected, so no preview refresh runs while the map or another value it
// reads is still missing. Widgets used by other methods are kept as members, and the group is
// returned without a parent, for the caller to place.
QWidget* KioskTab::build_geofence_group()
{
    auto* group = new QGroupBox(QStringLiteral("Ubicacion valida para marcacion online"));
    group->setObjectName(QStringLiteral("geofenceEditorGroup"));
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(12);
    layout->addWidget(wrapped_label(
        QStringLiteral("Las ubicaciones se sincronizan con la Central. Seleccione una fila para editarla."), group));

    auto* splitter = new QSplitter(Qt::Horizontal, group);
    splitter->setObjectName(QStringLiteral("geofenceEditorSplitter"));
    splitter->setChildrenCollapsible(false);

    // Location panel.
    auto* location = new QWidget(splitter);
    location->setObjectName(QStringLiteral("geofenceLocationPanel"));
    location->setMinimumWidth(225);
    auto* form = new QFormLayout(location);
    configure_form(form);
    auto* title_panel = new QWidget(location);
    title_panel->setObjectName(QStringLiteral("geofenceTitlePanel"));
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
    m_title_edit->setToolTip(QStringLiteral("Este nombre identifica la ubicación en Windows y en la Central. No se "
                                            "permiten títulos repetidos."));
    title_layout->addWidget(title_label);
    title_layout->addWidget(m_title_edit);
    form->addRow(title_panel);
    m_country_edit = new QLineEdit(QStringLiteral("Colombia"), location);
    m_country_edit->setPlaceholderText(QStringLiteral("Ej. Colombia"));
    form->addRow(QStringLiteral("País"), m_country_edit);
    // Whole metres from 5 to 5000. The box rounds and clamps what is loaded into it: a stored
    // radius of 87.6 shows as 88, and one of 3 shows as 5.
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
    form->addRow(QStringLiteral("Ciudad"), m_city_edit);
    auto* address_row = new QWidget(location);
    auto* address_layout = new QBoxLayout(QBoxLayout::LeftToRight, address_row);
    address_layout->setContentsMargins(0, 0, 0, 0);
    // Kept as a member because eventFilter turns this layout from a row into a column when the
    // panel gets narrow.
    m_address_layout = address_layout;
    m_address_edit = new PlaceholderWideEdit(address_row);
    m_address_edit->setPlaceholderText(QStringLiteral("Ej. Carrera 7 # 72-41"));
    m_search_button = new QPushButton(QStringLiteral("Buscar en el mapa"), address_row);
    connect(m_search_button, &QPushButton::clicked, this, [this] { search_geofence_address(); });
    address_layout->addWidget(m_address_edit, 1);
    address_layout->addWidget(m_search_button, 0, Qt::AlignLeft);
    // Installed once the field, the button and their layout exist, since the filter measures all
    // three when this row is resized.
    address_row->installEventFilter(this);
    form->addRow(QStringLiteral("Dirección (opcional)"), address_row);
    m_results_combo = new WheelSafeComboBox(location);
    m_results_combo->setPlaceholderText(QStringLiteral("Seleccione un resultado de la búsqueda"));
    m_results_combo->setEnabled(false);
    // Answers a choice made in the list. The code that refills or clears the list blocks its
    // signals, so a new set of results does not pass through here while it is being loaded.
    connect(m_results_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        select_geocoding_result(index);
    });
    form->addRow(QStringLiteral("Resultados"), m_results_combo);

    // Map panel.
    auto* map_panel = new QWidget(splitter);
    map_panel->setObjectName(QStringLiteral("geofenceMapPanel"));
    map_panel->setMinimumWidth(330);
    auto* map_layout = new QVBoxLayout(map_panel);
    map_layout->setContentsMargins(0, 0, 0, 0);
    map_layout->addWidget(
        wrapped_label(QStringLiteral("Arrastre para mover el mapa · doble clic para elegir el punto"), map_panel));
    m_map = new GeofencePreview(map_panel, m_options.map);
    map_layout->addWidget(m_map, 1);
    m_approximate_label = wrapped_label(approximate(QStringLiteral("pendiente")), map_panel);
    m_approximate_label->setObjectName(QStringLiteral("geofenceApproximateAddress"));
    // Looked-up addresses are shown as they come. In the label's default automatic format, a text
    // that looks like markup would be rendered as rich text.
    m_approximate_label->setTextFormat(Qt::PlainText);
    map_layout->addWidget(m_approximate_label);
    connect(m_map, &GeofencePreview::location_selected, this, &KioskTab::select_geofence_on_map);

    // Technical group.
    auto* technical = new QWidget(splitter);
    auto* technical_layout = new QVBoxLayout(technical);
    technical_layout->setContentsMargins(0, 0, 0, 0);
    m_technical_toggle = new QToolButton(technical);
    m_technical_toggle->setObjectName(QStringLiteral("geofenceTechnicalToggle"));
    m_technical_toggle->setText(QStringLiteral("Detalles técnicos"));
    m_technical_toggle->setCheckable(true);
    // Checked before its handler is connected, so the handler does not run for the starting state
    // and the down arrow is set by hand to match the open panel.
    m_technical_toggle->setChecked(true);
    m_technical_toggle->setAutoRaise(true);
    m_technical_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_technical_toggle->setArrowType(Qt::DownArrow);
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
    configure_form(technical_form);
    technical_body->addLayout(technical_form);
    // Seven decimals keep a step of about one centimetre of latitude. The ranges are the limits of
    // latitude and longitude in degrees, so a typed value cannot leave the globe.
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
    technical_layout->addStretch(1);

    splitter->addWidget(location);
    splitter->addWidget(map_panel);
    splitter->addWidget(technical);
    // The map gets the larger share when the window grows. The sizes give the opening proportion,
    // 245 + 460 + 225 = 930 pixels, which the splitter spreads over the width it really has.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 1);
    splitter->setSizes({245, 460, 225});
    layout->addWidget(splitter);
    // A splitter asks its panels for no height for their width: wrapped texts would be cut in narrow panels.
    m_splitter = splitter;
    // A resize or a new layout of one of the three panels makes eventFilter work out the
    // splitter's height again. The filter reads m_splitter, so that member has to be set before it
    // is installed.
    for (QWidget* panel : {location, map_panel, technical}) {
        panel->installEventFilter(this);
    }

    // Typing, loading a geofence and picking a point all change these boxes, so the map follows
    // from one place. The GPS accuracy is left out because the preview does not take it.
    for (QDoubleSpinBox* box : {m_latitude_spin, m_longitude_spin, m_radius_spin}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { refresh_geofence_preview(); });
    }
    connect(m_radius_spin, &QDoubleSpinBox::valueChanged, this, [this] { update_radius_warning(); });
    connect(m_require_box, &QCheckBox::toggled, this, [this] { refresh_geofence_preview(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_new_button = new QPushButton(QStringLiteral("Nueva ubicación"), group);
    m_save_button = new QPushButton(QStringLiteral("Guardar geocerca editada"), group);
    connect(m_new_button, &QPushButton::clicked, this, [this] { start_new_geofence(); });
    connect(m_save_button, &QPushButton::clicked, this, [this] { save_geofence(); });
    buttons->addWidget(m_new_button);
    buttons->addWidget(m_save_button);
    layout->addLayout(buttons);

    auto* catalog_title = new QLabel(QStringLiteral("Ubicaciones sincronizadas"), group);
    QFont semibold = catalog_title->font();
    semibold.setWeight(QFont::DemiBold);
    catalog_title->setFont(semibold);
    layout->addWidget(catalog_title);
    m_catalog_empty_note = wrapped_label(
        QStringLiteral("Todavía no hay ubicaciones. Complete el formulario de arriba y pulse «Guardar nueva "
                       "geocerca» para agregar una; las ubicaciones creadas en la Central aparecen aquí solas cuando "
                       "esta instalación tiene enlace con ella."),
        group);
    m_catalog_empty_note->setObjectName(QStringLiteral("geofenceCatalogEmptyNote"));
    // Hidden until apply_catalog has a list to judge by, so the tab does not say that there are no
    // locations before the first load has answered.
    m_catalog_empty_note->setVisible(false);
    layout->addWidget(m_catalog_empty_note);
    // The order of these headings is the order of the five cells that apply_catalog fills; a
    // column added or moved here has to be changed there and in the resize modes below.
    m_catalog_model = new RecordsTableModel(
        {QStringLiteral("Título"), QStringLiteral("Dirección"), QStringLiteral("Sede"), QStringLiteral("Radio"),
         QStringLiteral("Estado")},
        this);
    m_catalog_table = new QTableView(group);
    m_catalog_table->setObjectName(QStringLiteral("geofenceCatalogTable"));
    m_catalog_table->setModel(m_catalog_model);
    m_catalog_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_catalog_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_catalog_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_catalog_table->verticalHeader()->hide();
    // Title and address share the free width, while the three short columns, 2 to 4, take what
    // their contents need.
    m_catalog_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_catalog_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_catalog_table->horizontalHeader()->setStretchLastSection(false);
    for (int column = 2; column < 5; ++column) {
        m_catalog_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_catalog_table->setWordWrap(false);
    m_catalog_table->setMinimumHeight(150);
    // A double click and the button below the table take the same path, so both edit the current
    // row.
    connect(m_catalog_table, &QTableView::doubleClicked, this, [this] { edit_selected_geofence(); });
    // Lets eventFilter fit the height again when the table is resized or laid out, for instance
    // after a horizontal scroll bar has appeared.
    m_catalog_table->installEventFilter(this);
    layout->addWidget(m_catalog_table);
    auto* edit = new QPushButton(QStringLiteral("Editar ubicación seleccionada"), group);
    connect(edit, &QPushButton::clicked, this, [this] { edit_selected_geofence(); });
    layout->addWidget(edit, 0, Qt::AlignLeft);
    return group;
}

// Places the map once, on the geofence updated last among those with meaningful coordinates, or on
// the map's default when none has them. Later calls do nothing, so reloading the form for a branch
// without a geofence does not pull the map away from where the user moved it.
void KioskTab::apply_initial_map_location(const std::vector<application::BranchGeofence>& geofences)
{
    if (m_initial_map_location_applied) {
        return;
    }
    const application::BranchGeofence* newest = nullptr;
    for (const auto& geofence : geofences) {
        // The update times are compared as text, so the choice relies on their text sorting in
        // order of time. Of two equal times the first in the list stays. The pointer refers into
        // the caller's list and is used only within this call.
        if (has_meaningful_coordinates(geofence.latitude, geofence.longitude) &&
            (newest == nullptr || geofence.updated_at > newest->updated_at)) {
            newest = &geofence;
        }
    }
    if (newest != nullptr) {
        m_map->set_view_center(newest->latitude, newest->longitude);
    } else {
        m_map->reset_to_default();
    }
    m_initial_map_location_applied = true;
}

// Loads the geofence of the branch named in the branch field. A blank field starts no job: it
// refreshes the preview and the buttons, and asks for a branch unless a new geofence is being
// created, where a blank branch is normal.
void KioskTab::refresh_geofence_form()
{
    const QString branch = m_branch_edit->text().trimmed();
    if (branch.isEmpty()) {
        if (!m_creating) {
            m_status_label->setText(QStringLiteral("Indique primero la sede"));
        }
        refresh_geofence_preview();
        update_geofence_action_state();
        return;
    }
    run_job(
        QStringLiteral("geofence-form"),
        [&setup = m_services.kiosk_setup, id = branch.toStdString()] {
            FormLoad load;
            load.geofence = setup.get_geofence(id);
            // The full list is read only when the branch has no geofence, the one case in which
            // apply_geofence_form needs it.
            if (!load.geofence) {
                load.geofences = setup.list_geofences();
            }
            return load;
        },
        [this, branch](const FormLoad& load) {
            // A later edit of the branch field asked for another geofence: its own load applies.
            if (m_branch_edit->text().trimmed() == branch) {
                // If the field changes from A1 to B2 while A1 is loading, the answer for A1 finds
                // B2 in the field and is dropped.
                apply_geofence_form(branch, load.geofence, load.geofences);
            }
        });
}

// Fills the form from a load. With a geofence it enters edit mode and replaces the values; without
// one it leaves coordinates, radius and address as they are and changes the status, the buttons
// and possibly the title.
void KioskTab::apply_geofence_form(const QString& branch_id,
                                   const std::optional<application::BranchGeofence>& geofence,
                                   const std::vector<application::BranchGeofence>& geofences)
{
    if (!geofence) {
        // No geofence for this branch and none for another either: the form can only create, so it
        // switches to that mode before the status text is chosen.
        if (geofences.empty()) {
            m_creating = true;
            m_editing_branch.reset();
        }
        // The branch exists by name but has no geofence yet, so its id is offered as a first
        // title. While creating, the title the user may have typed is left alone.
        if (!m_creating) {
            m_title_edit->setText(branch_id);
        }
        m_status_label->setText(m_creating
                                    ? QStringLiteral("Nueva ubicación: escriba un nombre y seleccione el punto en el "
                                                     "mapa.")
                                    : QStringLiteral("Sin configuracion local para esta sede"));
        apply_initial_map_location(geofences);
        refresh_geofence_preview();
        update_geofence_action_state();
        return;
    }
    m_creating = false;
    m_editing_branch = QString::fromStdString(geofence->branch_id);
    // A saved geofence can lack usable coordinates; the map then goes to its default view rather
    // than to that point.
    if (has_meaningful_coordinates(geofence->latitude, geofence->longitude)) {
        m_map->set_view_center(geofence->latitude, geofence->longitude);
    } else {
        m_map->reset_to_default();
    }
    m_latitude_spin->setValue(geofence->latitude);
    m_longitude_spin->setValue(geofence->longitude);
    m_radius_spin->setValue(geofence->radius_meters);
    m_accuracy_spin->setValue(geofence->max_accuracy_meters);
    m_require_box->setChecked(geofence->enabled);
    m_title_edit->setText(title_of(*geofence));
    m_address_edit->setText(QString::fromStdString(geofence->address));
    // Setting the text leaves the cursor at its end, which would scroll a long address so that its
    // beginning is out of sight.
    m_address_edit->setCursorPosition(0);
    const QString address = QString::fromStdString(geofence->address);
    if (!address_needs_enrichment(address, m_country_edit->text(), m_city_edit->text())) {
        m_approximate_label->setText(approximate(address));
    } else {
        // The last key is forgotten because request_reverse_geocode skips a point it has just
        // asked for, and loading the same geofence again must still get an answer. The flag is
        // raised before the request, so that the answer counts as one for the stored geofence and
        // can be written back.
        m_reverse_key.reset();
        m_reverse_for_saved = true;
        request_reverse_geocode();
    }
    m_status_label->setText(geofence->enabled ? QStringLiteral("Geocerca activa")
                                              : QStringLiteral("Geocerca guardada pero inactiva"));
    // The loaded geofence has already placed the map, so apply_initial_map_location must not move
    // it afterwards.
    m_initial_map_location_applied = true;
    update_geofence_action_state();
    // Called explicitly because a box set to the value it already shows emits no change signal,
    // and the preview would not be refreshed through it.
    refresh_geofence_preview();
}

// Asks for the address at the form's coordinates. The answer arrives later, in
// show_reverse_geocoding_result or show_reverse_geocoding_error; until then the label says that
// the search is running.
void KioskTab::request_reverse_geocode()
{
    const double latitude = m_latitude_spin->value();
    const double longitude = m_longitude_spin->value();
    if (!has_meaningful_coordinates(latitude, longitude)) {
        m_approximate_label->setText(approximate(QStringLiteral("seleccione un punto válido")));
        return;
    }
    // Points are told apart to five decimals, about one metre: latitudes 4.570904 and 4.570901
    // both become 4.5709, so a tiny move asks no second time. Equal points go through the same
    // arithmetic, which makes the exact comparison of the doubles dependable. The lookup itself
    // gets the unrounded coordinates.
    const std::pair<double, double> key{std::round(latitude * 1e5) / 1e5, std::round(longitude * 1e5) / 1e5};
    if (m_reverse_key == key) {
        return;
    }
    m_reverse_key = key;
    m_approximate_label->setText(QStringLiteral("Buscando dirección aproximada…"));
    m_geocoding->reverse(latitude, longitude);
}

// The common path for a point chosen by the user, from the map or from the search results. It
// changes the form alone; the geofence is stored when the user saves.
void KioskTab::select_geofence_on_map(double latitude, double longitude)
{
    // This point is not saved yet, so the address found for it must not be written into the stored
    // geofence.
    m_reverse_for_saved = false;
    m_latitude_spin->setValue(latitude);
    m_longitude_spin->setValue(longitude);
    m_status_label->setText(QStringLiteral("Ubicación seleccionada. Guárdela para aplicarla a esta sede."));
    refresh_geofence_preview();
    request_reverse_geocode();
}

void KioskTab::search_geofence_address()
{
    // The button stays disabled while the search runs, which keeps a second click from starting
    // another; the results or the error enable it again.
    m_search_button->setEnabled(false);
    m_search_button->setText(QStringLiteral("Buscando…"));
    m_geocoding->search(m_country_edit->text(), m_city_edit->text(), m_address_edit->text());
}

void KioskTab::show_geocoding_results(const QVariantList& results)
{
    m_search_button->setText(QStringLiteral("Buscar en el mapa"));
    m_search_button->setEnabled(true);
    {
        // Clearing the list and setting its index would otherwise emit change signals and select a
        // result halfway through the refill. The first result is selected by the explicit call
        // below, once the list is complete.
        const QSignalBlocker blocker(m_results_combo);
        m_results_combo->clear();
        for (const QVariant& result : results) {
            const QString label = result.toMap().value(QStringLiteral("label")).toString();
            // The whole result travels as the item's data, where select_geocoding_result finds the
            // coordinates; the text is for reading only.
            m_results_combo->addItem(label.isEmpty() ? QStringLiteral("Resultado") : label, result);
        }
        m_results_combo->setEnabled(!results.isEmpty());
        m_results_combo->setCurrentIndex(results.isEmpty() ? -1 : 0);
    }
    // An empty answer leaves the address, the coordinates and the map as they were.
    if (!results.isEmpty()) {
        select_geocoding_result(0);
    }
}

void KioskTab::show_geocoding_error(const QString& message)
{
    // Undoes what search_geofence_address did to the button before the message opens. Results of
    // an earlier search stay in the list.
    m_search_button->setText(QStringLiteral("Buscar en el mapa"));
    m_search_button->setEnabled(true);
    m_prompts->warning(this, QStringLiteral("Búsqueda de ubicación"), message);
}

void KioskTab::select_geocoding_result(int index)
{
    // An index of -1 means that the list has no current item, so there is nothing to take.
    if (index < 0) {
        return;
    }
    const QVariant data = m_results_combo->itemData(index);
    if (data.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap result = data.toMap();
    bool latitude_ok = false;
    bool longitude_ok = false;
    const double latitude = result.value(QStringLiteral("latitude")).toDouble(&latitude_ok);
    const double longitude = result.value(QStringLiteral("longitude")).toDouble(&longitude_ok);
    // Both conversions must succeed. A missing or unreadable coordinate converts to 0, and without
    // this check the point would land on the equator or the prime meridian.
    if (!latitude_ok || !longitude_ok) {
        return;
    }
    const QString label = collapse_whitespace(result.value(QStringLiteral("label")).toString());
    if (!label.isEmpty()) {
        // The address is set before select_geofence_on_map asks for the reverse lookup, so the
        // answer is weighed against the chosen result and not against what was typed for the
        // search.
        m_address_edit->setText(label);
        m_approximate_label->setText(approximate(label));
    }
    m_map->set_view_center(latitude, longitude);
    select_geofence_on_map(latitude, longitude);
}

// Merges a looked-up address into the form with a different rule for each field: the address gives
// way when address_needs_enrichment finds it lacking, the city is filled only when blank, and the
// country is replaced whenever the result names one.
void KioskTab::show_reverse_geocoding_result(const QVariantMap& result)
{
    const QString label = collapse_whitespace(result.value(QStringLiteral("label")).toString());
    if (label.isEmpty()) {
        return;
    }
    m_approximate_label->setText(approximate(label));
    if (address_needs_enrichment(m_address_edit->text(), m_country_edit->text(), m_city_edit->text())) {
        m_address_edit->setText(label);
    }
    const QString city = result.value(QStringLiteral("city")).toString();
    if (m_city_edit->text().trimmed().isEmpty() && !city.isEmpty()) {
        m_city_edit->setText(city);
    }
    const QString country = result.value(QStringLiteral("country")).toString();
    if (!country.isEmpty()) {
        m_country_edit->setText(country);
    }
    // The address is stored only if the lookup was made for a saved geofence that is still being
    // edited. If the user starts a new location while the lookup runs, the creating flag is set
    // and the editing branch is empty, so nothing is written.
    if (m_reverse_for_saved && m_editing_branch && !m_creating) {
        write_back_address();
    }
    m_reverse_for_saved = false;
}

// Stores the completed address without waiting for the user to save. The caller must have checked
// that an editing branch is set, because it is read here unchecked. It has to run after the city
// and country fields are filled, since the stored address is composed from all three fields.
void KioskTab::write_back_address()
{
    const QString branch = *m_editing_branch;
    // Only the address changes: the stored geofence's other values are read again and kept as they are.
    run_job(
        QStringLiteral("address-write-back"),
        [&setup = m_services.kiosk_setup,
         id = branch.toStdString(),
         address = geofence_address_label(m_address_edit->text(), m_city_edit->text(), m_country_edit->text())
                       .toStdString(),
         user = m_user_id] {
            auto stored = setup.get_geofence(id);
            // If the geofence no longer exists when the job reads it, nothing is saved, so the
            // write-back does not bring it back.
            if (stored) {
                stored->address = address;
                (void)setup.save_shared_geofence(*stored, user);
            }
        },
        [this] { refresh_geofence_catalog(); },
        [branch](const application::ErrorInfo& error) {
            // A failure here goes to the log and opens no prompt; the form keeps the address it
            // found.
            diagnostics::log_warning(kLogger,
                                     "GEOFENCE_REVERSE_ADDRESS_SYNC_FAILED branch=" + branch.toStdString() + " " +
                                         error.technical_detail);
        });
}

void KioskTab::show_reverse_geocoding_error(const QString& /*message*/)
{
    if (m_address_edit->text().trimmed().isEmpty()) {
        m_approximate_label->setText(
            QStringLiteral("Dirección aproximada no disponible; las coordenadas siguen siendo válidas"));
    }
    // The lookup for the saved geofence is over, so a later answer must not be taken for it and
    // written back.
    m_reverse_for_saved = false;
}

// Empties the form for a new location. The stored geofences are not touched, and the new one
// exists only after save_geofence succeeds.
void KioskTab::start_new_geofence()
{
    // Leaving edit mode also keeps a reverse lookup still under way from writing its address into
    // the geofence edited until now.
    m_creating = true;
    m_editing_branch.reset();
    m_catalog_table->clearSelection();
    m_branch_edit->clear();
    m_title_edit->clear();
    m_address_edit->clear();
    m_city_edit->clear();
    {
        const QSignalBlocker blocker(m_results_combo);
        m_results_combo->clear();
    }
    m_results_combo->setEnabled(false);
    // Fixed starting values replace those of the geofence edited before, so its point and radius
    // do not pass into the new one. Radius and accuracy match the values the form is built with.
    m_latitude_spin->setValue(4.5709);
    m_longitude_spin->setValue(-74.2973);
    m_radius_spin->setValue(120);
    m_accuracy_spin->setValue(50);
    m_require_box->setChecked(true);
    m_status_label->setText(
        QStringLiteral("Nueva ubicación: escriba un nombre único y seleccione el punto en el mapa."));
    m_title_edit->setFocus();
    m_scroll->ensureWidgetVisible(m_title_edit);
    update_geofence_action_state();
    refresh_geofence_preview();
}

void KioskTab::edit_selected_geofence()
{
    const QModelIndex current = m_catalog_table->currentIndex();
    if (!current.isValid()) {
        m_prompts->information(
            this, QStringLiteral("Ubicaciones"), QStringLiteral("Seleccione primero una ubicación guardada."));
        return;
    }
    // The table shows texts, so the branch id is taken from the record that apply_catalog stored
    // with the row. No record and an empty id both end in the return below.
    const auto record = m_catalog_model->record_at(current.row());
    const QString branch = record ? record->value(QStringLiteral("branch_id")).toString() : QString();
    if (branch.isEmpty()) {
        return;
    }
    // refresh_geofence_form takes the branch to load from this field, so the field has to be set
    // before the call.
    m_branch_edit->setText(branch);
    // With the creating flag off and a branch in the field, a save keeps this geofence's id
    // instead of deriving a new one.
    m_creating = false;
    m_editing_branch = branch;
    refresh_geofence_form();
    m_map->set_view_center(m_latitude_spin->value(), m_longitude_spin->value());
    m_latitude_spin->setFocus();
    m_scroll->ensureWidgetVisible(m_latitude_spin);
}

// Brings the two buttons in line with the creating flag and the editing branch. Nothing watches
// those members, so code that changes them has to call this or a method that does.
void KioskTab::update_geofence_action_state()
{
    if (m_creating) {
        m_new_button->setEnabled(false);
        m_save_button->setText(QStringLiteral("Guardar nueva geocerca"));
        // Saving is open from the start while creating; save_geofence itself turns away a missing
        // title.
        m_save_button->setEnabled(true);
    } else {
        m_new_button->setEnabled(true);
        m_save_button->setText(QStringLiteral("Guardar geocerca editada"));
        m_save_button->setEnabled(m_editing_branch.has_value());
    }
}

void KioskTab::update_radius_warning()
{
    // The limit itself passes: a radius of 19 shows the warning, 20 hides it.
    m_radius_warning->setVisible(m_radius_spin->value() < 20);
}

void KioskTab::refresh_geofence_preview()
{
    m_map->set_geofence(
        m_latitude_spin->value(), m_longitude_spin->value(), m_radius_spin->value(), m_require_box->isChecked());
}

// Reads the list again after a save or a written-back address, so the rows show what is stored and
// not what the form holds. The job is given the service alone, and the widgets are touched in the
// result callback.
void KioskTab::refresh_geofence_catalog()
{
    run_job(
        QStringLiteral("geofence-catalog"),
        [&setup = m_services.kiosk_setup] { return setup.list_geofences(); },
        [this](const std::vector<application::BranchGeofence>& geofences) { apply_catalog(geofences); });
}

void KioskTab::apply_catalog(const std::vector<application::BranchGeofence>& geofences)
{
    // With nothing saved there is nothing to edit, so the form changes to creation and drops the
    // branch it was editing.
    if (geofences.empty()) {
        m_creating = true;
        m_editing_branch.reset();
        update_geofence_action_state();
    }
    // Three parallel lists: the same index in each belongs to the same geofence. Each pass of the
    // loop adds one entry to all three, so an early exit from the middle of it would pair rows
    // with the wrong records.
    std::vector<RecordRow> rows;
    std::vector<QVariantMap> records;
    std::vector<QVariant> identities;
    for (const auto& geofence : geofences) {
        const QString branch = QString::fromStdString(geofence.branch_id);
        const QString address = QString::fromStdString(geofence.address);
        RecordRow row(5);
        row[0].text = title_of(geofence);
        row[1].text = address.isEmpty() ? QStringLiteral("Sin dirección registrada") : address;
        row[2].text = branch;
        // The cell rounds to whole metres, so 87.6 reads as 88 m, while the record below keeps the
        // exact radius.
        row[3].text = QStringLiteral("%1 m").arg(static_cast<qint64>(std::nearbyint(geofence.radius_meters)));
        row[4].text = geofence.enabled ? QStringLiteral("Activa") : QStringLiteral("Inactiva");
        rows.push_back(std::move(row));
        records.push_back({{QStringLiteral("branch_id"), branch},
                           {QStringLiteral("title"), title_of(geofence)},
                           {QStringLiteral("address"), address},
                           {QStringLiteral("latitude"), geofence.latitude},
                           {QStringLiteral("longitude"), geofence.longitude},
                           {QStringLiteral("radius_meters"), geofence.radius_meters},
                           {QStringLiteral("max_accuracy_meters"), geofence.max_accuracy_meters},
                           {QStringLiteral("enabled"), geofence.enabled},
                           {QStringLiteral("updated_at"), QString::fromStdString(geofence.updated_at)}});
        identities.emplace_back(branch);
    }
    // Row heights are settled before fit_catalog_height runs, because it adds them up.
    if (m_catalog_model->replace_rows(rows, records, identities)) {
        m_catalog_table->resizeRowsToContents();
    }
    m_catalog_empty_note->setVisible(geofences.empty());
    fit_catalog_height();
}

// Makes the table tall enough for its header, rows and frame. The vertical header is hidden but
// still holds the row heights, so its length is their sum. The larger of the horizontal header's
// height and its size hint is used, which covers a header that has not been laid out yet.
void KioskTab::fit_catalog_height()
{
    // Every row in view: the page scrolls, not the short table inside it.
    int height = std::max(m_catalog_table->horizontalHeader()->height(),
                          m_catalog_table->horizontalHeader()->sizeHint().height()) +
                 m_catalog_table->verticalHeader()->length() + 2 * m_catalog_table->frameWidth() + 4;
    if (m_catalog_table->horizontalScrollBar()->isVisible()) {
        height += m_catalog_table->horizontalScrollBar()->height();
    }
    // With a header of 28, rows of 30 and a frame of 1, two rows need 28 + 60 + 2 + 4 = 94 and get
    // the floor of 150; five rows get 184.
    m_catalog_table->setMinimumHeight(std::max(150, height));
}

// Adjusts sizes that the layouts do not settle alone: the table's height, the place of the search
// button, and the technical panel's width with the splitter's height. It observes only; the event
// always goes on to the base class, whose answer is returned.
bool KioskTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Resize && event->type() != QEvent::LayoutRequest) {
        return WorkspaceTab::eventFilter(watched, event);
    }
    if (watched == m_catalog_table) {
        fit_catalog_height();
    } else if (m_address_edit != nullptr && watched == m_address_edit->parentWidget()) {
        // The search button beside the address while both fit whole, below it in a narrow panel (a large zoom), so
        // the example address is never cut.
        const int beside = m_address_edit->minimumSizeHint().width() + m_address_layout->spacing() +
                           m_search_button->sizeHint().width();
        // With a field that needs 150, a spacing of 6 and a button of 120, the row needs 276: at
        // 300 wide the button stays beside the field, at 250 it moves below.
        const auto direction = m_address_edit->parentWidget()->width() >= beside ? QBoxLayout::LeftToRight
                                                                                 : QBoxLayout::TopToBottom;
        if (m_address_layout->direction() != direction) {
            m_address_layout->setDirection(direction);
        }
    } else {
        // Its set width is a floor: the coordinates' labels stay whole when a large zoom widens them.
        const int technical = std::max(kTechnicalPanelMinimumWidth, m_technical_panel->layout()->minimumSize().width());
        // Set only when it differs. A new minimum causes another layout request, which comes back
        // to this filter, so setting it each time could keep the two going.
        if (technical != m_technical_panel->minimumWidth()) {
            m_technical_panel->setMinimumWidth(technical);
        }
        // A splitter asks its panels for no height for their width: wrapped texts would be cut in narrow panels.
        int needed = 0;
        for (int i = 0; i < m_splitter->count(); ++i) {
            QWidget* panel = m_splitter->widget(i);
            needed = std::max(needed, panel->minimumSizeHint().height());
            // A layout with wrapped text needs more height the narrower it gets, so it is asked
            // for the height at the panel's present width. A panel with no width yet is left out
            // of this step and counts with its size hint alone.
            if (panel->layout() != nullptr && panel->layout()->hasHeightForWidth() && panel->width() > 0) {
                needed = std::max(needed, panel->layout()->totalHeightForWidth(panel->width()));
            }
        }
        // The tallest panel decides: needs of 310, 420 and 380 give 420. The minimum also falls
        // again when wider panels need fewer lines.
        if (needed != m_splitter->minimumHeight()) {
            m_splitter->setMinimumHeight(needed);
        }
    }
    return WorkspaceTab::eventFilter(watched, event);
}

// Copies the form into a record. The address joins the address, city and country fields, and
// members not set here, such as the update time, keep their defaults. The branch id may be empty,
// since save_geofence derives one in that case.
application::BranchGeofence KioskTab::geofence_from_form(const QString& branch_id, const QString& title) const
{
    application::BranchGeofence geofence;
    geofence.branch_id = branch_id.toStdString();
    geofence.title = title.toStdString();
    geofence.address =
        geofence_address_label(m_address_edit->text(), m_city_edit->text(), m_country_edit->text()).toStdString();
    geofence.latitude = m_latitude_spin->value();
    geofence.longitude = m_longitude_spin->value();
    geofence.radius_meters = m_radius_spin->value();
    geofence.max_accuracy_meters = m_accuracy_spin->value();
    geofence.enabled = m_require_box->isChecked();
    return geofence;
}

void KioskTab::save_geofence()
{
    // Runs of spaces are collapsed before the length is checked, so a title of blanks does not
    // pass, and the same cleaned title is compared and stored.
    const QString title = collapse_whitespace(m_title_edit->text());
    if (title.size() < 2) {
        m_prompts->warning(this,
                           QStringLiteral("Geocerca"),
                           QStringLiteral("Escriba un nombre claro para esta ubicación antes de guardarla."));
        return;
    }
    const QString typed_branch = m_branch_edit->text().trimmed();
    // An empty branch field also calls for a derived id, even outside creation, because a geofence
    // is stored under its branch id.
    const bool derive_branch = m_creating || typed_branch.isEmpty();
    // The form is read before the job starts, so what is typed while the job runs does not change
    // what is saved.
    const application::BranchGeofence draft = geofence_from_form(typed_branch, title);
    run_job(
        QStringLiteral("geofence-save"),
        [&setup = m_services.kiosk_setup,
         draft,
         title,
         derive_branch,
         editing = m_editing_branch.value_or(QString()),
         user = m_user_id] {
            // The names and ids are checked against a list read now, not against the catalogue on
            // screen, which may be older.
            const auto geofences = setup.list_geofences();
            for (const auto& other : geofences) {
                // Titles are compared without case or outer spaces, so Bodega Norte and bodega
                // norte are the same name. The geofence being edited is excluded by its id, so it
                // can keep its own title; while creating, that id is empty and the new title is
                // compared with all the saved ones.
                const bool same_title = title_of(other).trimmed().toCaseFolded() == title.toCaseFolded();
                if (same_title && QString::fromStdString(other.branch_id) != editing) {
                    return SaveOutcome{true, {}, false};
                }
            }
            application::BranchGeofence geofence = draft;
            // The id comes from the title and the ids in the list just read. An edited geofence
            // skips this step, so a change of title does not change its id.
            if (derive_branch) {
                geofence.branch_id = unique_branch_code(title, branch_ids(geofences)).toStdString();
            }
            const auto saved = setup.save_shared_geofence(geofence, user);
            return SaveOutcome{false, QString::fromStdString(saved.geofence.branch_id), saved.shared_with_central};
        },
        [this](const SaveOutcome& outcome) {
            if (outcome.repeated) {
                m_prompts->warning(this,
                                   QStringLiteral("Nombre repetido"),
                                   QStringLiteral("Ya existe una ubicación con ese nombre. Use otro título para no "
                                                  "confundirlas."));
                // The form stays as typed, so the user can correct the title and save again.
                return;
            }
            // The id of the stored record goes into the field, since a new geofence got its id
            // inside the job. The form is then loaded again by that id, in edit mode, so a second
            // save updates this geofence instead of creating another.
            m_branch_edit->setText(outcome.branch_id);
            m_creating = false;
            m_editing_branch = outcome.branch_id;
            refresh_geofence_form();
            refresh_geofence_catalog();
            m_prompts->information(
                this,
                QStringLiteral("Geocerca"),
                outcome.shared_with_central
                    ? QStringLiteral("La sede fue guardada localmente y compartida con la central.")
                    : QStringLiteral("La sede fue guardada en este equipo. Se compartirá con la Central cuando esta "
                                     "instalación tenga enlace con la Central."));
        },
        [this](const application::ErrorInfo& error) { show_failure(QStringLiteral("Geocerca"), error); });
}

} // namespace velmora::ui
