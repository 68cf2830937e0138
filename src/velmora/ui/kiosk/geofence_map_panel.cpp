/*
 * Builds the map panel and passes the form's values to the preview inside it. The circle and the
 * view's centre are set separately: refresh_preview changes the first, the two placement methods
 * the second. Both placement methods set one shared flag, so the automatic first placement never
 * moves a map that has already been placed.
 */
#include "velmora/ui/kiosk/geofence_map_panel.h"

#include <utility>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QVBoxLayout>

#include "velmora/ui/kiosk/geofence_form.h"
#include "velmora/ui/kiosk/geofence_panels.h"
#include "velmora/ui/kiosk/kiosk_form.h"
#include "velmora/ui/kiosk/kiosk_texts.h"

namespace velmora::ui {

// The form is kept as a reference and read again at each refresh, so it must outlive this object.
GeofenceMapPanel::GeofenceMapPanel(QWidget* parent, const GeofenceForm& form, GeofencePreviewOptions options)
    : QObject(parent)
    , m_form(form)
{
    m_panel = new QWidget(parent);
    m_panel->setObjectName(QStringLiteral("geofenceMapPanel"));
    m_panel->setMinimumWidth(GeofencePanels::kMapPanelMinimumWidth);
    auto* map_layout = new QVBoxLayout(m_panel);
    map_layout->setContentsMargins(0, 0, 0, 0);
    map_layout->addWidget(
        kiosk_wrapped_label(QStringLiteral("Arrastre para mover el mapa · doble clic para elegir el punto"), m_panel));
    m_map = new GeofencePreview(m_panel, std::move(options));
    map_layout->addWidget(m_map, 1);
    m_approximate_label = kiosk_wrapped_label(approximate_address(QStringLiteral("pendiente")), m_panel);
    m_approximate_label->setObjectName(QStringLiteral("geofenceApproximateAddress"));
    // Plain text keeps any markup in an address from being interpreted.
    m_approximate_label->setTextFormat(Qt::PlainText);
    map_layout->addWidget(m_approximate_label);
}

// The form's field pointers start out null, so both of its panels must be built before this runs.
void GeofenceMapPanel::refresh_preview()
{
    m_map->set_geofence(m_form.latitude_spin()->value(),
                        m_form.longitude_spin()->value(),
                        m_form.radius_spin()->value(),
                        m_form.require_geofence_box()->isChecked());
}

void GeofenceMapPanel::apply_initial_map_location(const std::vector<application::BranchGeofence>& geofences)
{
    if (m_initial_map_location_applied) {
        return;
    }
    const application::BranchGeofence* newest = nullptr;
    for (const auto& geofence : geofences) {
        // The strict comparison keeps the first of several geofences sharing the latest
        // updated_at.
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
    // Set even when no geofence had a usable point, so an empty first list uses up the one
    // placement and later lists leave the map alone.
    m_initial_map_location_applied = true;
}

void GeofenceMapPanel::show_stored_point(double latitude, double longitude)
{
    if (has_meaningful_coordinates(latitude, longitude)) {
        m_map->set_view_center(latitude, longitude);
    } else {
        m_map->reset_to_default();
    }
    // Keeps a later apply_initial_map_location from moving the map off this point; this method
    // itself ignores the flag and moves the map on each call.
    m_initial_map_location_applied = true;
}

void GeofenceMapPanel::show_approximate_address(const QString& text)
{
    m_approximate_label->setText(approximate_address(text));
}

void GeofenceMapPanel::shutdown()
{
    m_map->shutdown();
}

} // namespace velmora::ui
