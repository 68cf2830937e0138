// The geofence editor's form: its two panels built, a stored geofence shown, a new one started, and the geofence a
// save takes from the fields.
#include "velmora/ui/kiosk/geofence_form.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/kiosk/geofence_panels.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {
namespace {

// Builds the widgets of the geofence form and moves values between them and a BranchGeofence. The
// two build methods create the widgets that the other methods use, so both must run before a
// geofence is shown, reset or read. show_geofence and reset_for_new write into the widgets, and
// geofence_from_form reads them back, so the spin boxes' ranges and decimals also limit what can
// be saved. An event filter on the address row rearranges it as its width changes.
WheelSafeDoubleSpinBox* spin(QWidget* parent, int decimals, double minimum, double maximum, double value)
{
    auto* box = new WheelSafeDoubleSpinBox(parent);
    // Decimals come first because the box rounds its values to them: at Qt's default of two,
    // 4.5709 would be kept as 4.57.
    box->setDecimals(decimals);
    // The range must precede the value, which is clamped to it: under Qt's default maximum of
    // 99.99, a starting radius of 120 would end up as 99.99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setMinimumWidth(150);
    return box;
}

} // namespace

GeofenceForm::GeofenceForm(QObject* parent)
    : QObject(parent)
{}

QWidget* GeofenceForm::build_location_panel(QWidget* parent)
{
    auto* location = new QWidget(parent);
    location->setObjectName(QStringLiteral("geofenceLocationPanel"));
    location->setMinimumWidth(GeofencePanels::kLocationPanelMinimumWidth);
    m_location_panel = location;
    auto* form = new QFormLayout(location);
    configure_kiosk_form(form);
    auto* title_panel = new QWidget(location);
    title_panel->setObjectName(QStringLiteral("geofenceTitlePanel"));
    // The selector matches the object name set above, which confines the style to this panel; an
    // unqualified rule would also reach the label and edit inside it.
    title_panel->setStyleSheet(QStringLiteral("#geofenceTitlePanel { border: none; background: transparent; }"));
    auto* title_layout = new QVBoxLayout(title_panel);
    title_layout->setContentsMargins(0, 0, 0, 4);
    auto* title_label = kiosk_wrapped_label(QStringLiteral("Nombre de esta ubicación *"), title_panel);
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
    form->addRow(title_panel);
    // The country is real text and not just a placeholder, so it is passed into the stored address
    // unless the user changes it.
    m_country_edit = new QLineEdit(QStringLiteral("Colombia"), location);
    m_country_edit->setPlaceholderText(QStringLiteral("Ej. Colombia"));
    keep_placeholder_whole(m_country_edit);
    form->addRow(QStringLiteral("País"), m_country_edit);
    // Whole metres from 5 to 5000, starting at 120. The lower end lies below the 20 m warning
    // limit on purpose of the range: small radii can be entered, but are flagged.
    m_radius_spin = spin(location, 0, 5, 5000, 120);
    m_radius_spin->setSuffix(QStringLiteral(" m"));
    form->addRow(QStringLiteral("Radio permitido"), m_radius_spin);
    m_radius_warning = kiosk_wrapped_label(QStringLiteral("Menos de 20 m no se recomienda: algunos celulares reportan "
                                                          "un margen de error mayor y podrían rechazar a una persona "
                                                          "que sí está en la sede."),
                                           location);
    m_radius_warning->setObjectName(QStringLiteral("geofenceRadiusWarning"));
    m_radius_warning->setStyleSheet(QStringLiteral("color: #e5484d; font-weight: 700;"));
    // The label is not hidden here; its visibility is decided by update_radius_warning, which has
    // to run once the radius is known.
    form->addRow(m_radius_warning);
    m_city_edit = new QLineEdit(location);
    m_city_edit->setPlaceholderText(QStringLiteral("Ej. Bogotá"));
    keep_placeholder_whole(m_city_edit);
    form->addRow(QStringLiteral("Ciudad"), m_city_edit);
    auto* address_row = new QWidget(location);
    auto* address_layout = new QBoxLayout(QBoxLayout::LeftToRight, address_row);
    address_layout->setContentsMargins(0, 0, 0, 0);
    // Kept as a plain QBoxLayout pointer because place_search_button switches its direction while
    // the form is in use.
    m_address_layout = address_layout;
    m_address_edit = new QLineEdit(address_row);
    m_address_edit->setPlaceholderText(QStringLiteral("Ej. Carrera 7 # 72-41"));
    keep_placeholder_whole(m_address_edit);
    m_search_button = new QPushButton(QStringLiteral("Buscar en el mapa"), address_row);
    address_layout->addWidget(m_address_edit, 1);
    // The left alignment keeps the button at its own width when it is stacked under the edit,
    // where it would otherwise stretch across the row.
    address_layout->addWidget(m_search_button, 0, Qt::AlignLeft);
    // The row is watched rather than the edit, since the row's width decides whether both widgets
    // fit side by side. The edit and button already exist when its events start to arrive.
    address_row->installEventFilter(this);
    form->addRow(QStringLiteral("Dirección (opcional)"), address_row);
    m_results_combo = new WheelSafeComboBox(location);
    m_results_combo->setPlaceholderText(QStringLiteral("Seleccione un resultado de la búsqueda"));
    keep_placeholder_whole(m_results_combo);
    // Nothing can be chosen until a search has delivered results.
    m_results_combo->setEnabled(false);
    form->addRow(QStringLiteral("Resultados"), m_results_combo);

    return location;
}

QWidget* GeofenceForm::build_technical_column(QWidget* parent)
{
    auto* technical = new QWidget(parent);
    technical->setObjectName(QStringLiteral("geofenceTechnicalColumn"));
    m_technical_column = technical;
    auto* technical_layout = new QVBoxLayout(technical);
    technical_layout->setContentsMargins(0, 0, 0, 0);
    m_technical_toggle = new QToolButton(technical);
    m_technical_toggle->setObjectName(QStringLiteral("geofenceTechnicalToggle"));
    m_technical_toggle->setText(QStringLiteral("Detalles técnicos"));
    m_technical_toggle->setCheckable(true);
    m_technical_toggle->setChecked(true);
    m_technical_toggle->setAutoRaise(true);
    m_technical_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Set by hand to match the checked state, because the toggled handler is connected further
    // down and does not see the initial setChecked.
    m_technical_toggle->setArrowType(Qt::DownArrow);
    // Its arrow grows with the text.
    follow_zoom_in_icon_size(m_technical_toggle);
    m_technical_panel = new QWidget(technical);
    m_technical_panel->setObjectName(QStringLiteral("geofenceTechnicalPanel"));
    m_technical_panel->setMinimumWidth(GeofencePanels::kTechnicalPanelMinimumWidth);
    // Connected after the panel is created, since the handler uses it. Folding only hides the
    // panel: the spins inside keep their values and are still read by geofence_from_form.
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
    // Seven decimals resolve about a centimetre of latitude. The ranges cover every valid latitude
    // and longitude, so typed values can't leave the globe.
    m_latitude_spin = spin(m_technical_panel, 7, -90, 90, 0);
    m_longitude_spin = spin(m_technical_panel, 7, -180, 180, 0);
    m_accuracy_spin = spin(m_technical_panel, 0, 5, 500, 50);
    m_accuracy_spin->setSuffix(QStringLiteral(" m"));
    m_require_box = new QCheckBox(QStringLiteral("Exigir geocerca"), m_technical_panel);
    m_require_box->setChecked(true);
    m_status_label = kiosk_wrapped_label(QStringLiteral("Sin configuracion local para esta sede"), m_technical_panel);
    technical_form->addRow(QStringLiteral("Latitud"), m_latitude_spin);
    technical_form->addRow(QStringLiteral("Longitud"), m_longitude_spin);
    technical_form->addRow(QStringLiteral("Precisión GPS máxima"), m_accuracy_spin);
    technical_form->addRow(QStringLiteral("Validación"), m_require_box);
    technical_body->addWidget(new QLabel(QStringLiteral("Estado"), m_technical_panel));
    technical_body->addWidget(m_status_label);
    technical_body->addWidget(new QLabel(QStringLiteral("Sincronización"), m_technical_panel));
    technical_body->addWidget(kiosk_wrapped_label(
        QStringLiteral("La sede se comparte con la Central. Cuando esta instalación tiene enlace con la Central, los "
                       "cambios locales necesitan conexión y se escriben primero en la Central; los cambios hechos en "
                       "la Central llegan solos a este equipo."),
        m_technical_panel));
    technical_layout->addWidget(m_technical_toggle);
    technical_layout->addWidget(m_technical_panel);
    // The stretch takes up the free height, so the toggle stays at the top when the panel is
    // folded.
    technical_layout->addStretch(1);

    return technical;
}

void GeofenceForm::show_geofence(const application::BranchGeofence& geofence)
{
    // Each setValue clamps to the range of its box. A stored radius of 3 is shown as 5, and a
    // later save from the form would write 5.
    m_latitude_spin->setValue(geofence.latitude);
    m_longitude_spin->setValue(geofence.longitude);
    m_radius_spin->setValue(geofence.radius_meters);
    m_accuracy_spin->setValue(geofence.max_accuracy_meters);
    m_require_box->setChecked(geofence.enabled);
    m_title_edit->setText(geofence_title(geofence));
    m_address_edit->setText(QString::fromStdString(geofence.address));
    // setText leaves the cursor at the end, which would scroll a long address to its tail; moving
    // it back shows the beginning.
    m_address_edit->setCursorPosition(0);
}

// Returns the form to a blank geofence with the same radius, accuracy and validation defaults as
// the build methods. The country is kept, so several locations in one country can be entered in a
// row.
void GeofenceForm::reset_for_new()
{
    m_title_edit->clear();
    m_address_edit->clear();
    m_city_edit->clear();
    {
        // Clearing a filled combo changes its index to -1; the blocker keeps that from reaching
        // its listeners as a user's choice.
        const QSignalBlocker blocker(m_results_combo);
        m_results_combo->clear();
    }
    m_results_combo->setEnabled(false);
    m_latitude_spin->setValue(4.5709);
    m_longitude_spin->setValue(-74.2973);
    m_radius_spin->setValue(120);
    m_accuracy_spin->setValue(50);
    m_require_box->setChecked(true);
    m_status_label->setText(
        QStringLiteral("Nueva ubicación: escriba un nombre único y seleccione el punto en el mapa."));
}

// Runs of whitespace are collapsed, so titles that differ only in spacing read the same. Neither
// an empty nor a repeated title is refused here; that rests with the caller.
QString GeofenceForm::title() const
{
    return collapse_whitespace(m_title_edit->text());
}

// Joins the same three fields through the same helper as the editor's address write-back, so an
// explicit save and a write-back form the address alike.
QString GeofenceForm::stored_address() const
{
    return geofence_address_label(m_address_edit->text(), m_city_edit->text(), m_country_edit->text());
}

// Branch id and title come from the caller, while everything else is read from the widgets. The
// city and country edits enter only through stored_address. Fields not assigned here, such as
// updated_at, keep the defaults of a new BranchGeofence.
application::BranchGeofence GeofenceForm::geofence_from_form(const QString& branch_id, const QString& title) const
{
    application::BranchGeofence geofence;
    geofence.branch_id = branch_id.toStdString();
    geofence.title = title.toStdString();
    geofence.address = stored_address().toStdString();
    geofence.latitude = m_latitude_spin->value();
    geofence.longitude = m_longitude_spin->value();
    geofence.radius_meters = m_radius_spin->value();
    geofence.max_accuracy_meters = m_accuracy_spin->value();
    geofence.enabled = m_require_box->isChecked();
    return geofence;
}

void GeofenceForm::update_radius_warning()
{
    // The limit itself is not warned about: 19 shows the label, 20 hides it. With whole metres and
    // a minimum of 5, the warning covers 5 to 19, and it does not block saving.
    m_radius_warning->setVisible(m_radius_spin->value() < 20);
}

bool GeofenceForm::eventFilter(QObject* watched, QEvent* event)
{
    // Resize covers a new row width, and LayoutRequest covers changed size hints of the children,
    // such as a longer button text or a larger font. The null check must come before parentWidget
    // is called.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && m_address_edit != nullptr &&
        watched == m_address_edit->parentWidget()) {
        place_search_button();
    }
    // The event is passed on and not consumed, so the row still gets its normal layout handling.
    return QObject::eventFilter(watched, event);
}

void GeofenceForm::place_search_button()
{
    // The width needed side by side is the larger of the edit's placeholder and minimum width,
    // plus spacing and button. With 150 and 60 for the edit, 6 spacing and a 130 button that is
    // 286: a 300 wide row stays horizontal, a 280 wide one stacks.
    const int beside = std::max(placeholder_width(*m_address_edit), m_address_edit->minimumSizeHint().width()) +
                       m_address_layout->spacing() + m_search_button->sizeHint().width();
    const auto direction =
        m_address_edit->parentWidget()->width() >= beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Switching direction invalidates the layout, and the resulting LayoutRequest leads back here
    // through eventFilter. Acting only on a real change lets that second call finish without doing
    // anything.
    if (m_address_layout->direction() != direction) {
        m_address_layout->setDirection(direction);
    }
}

} // namespace velmora::ui
