#pragma once

#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/ui/kiosk/geofence_preview.h"

class QLabel;
class QWidget;

namespace velmora::ui {

class GeofenceForm;

/// The geofence editor's map panel: the map drawing the form's circle, placed once on the newest stored geofence,
/// and the approximate address of the point under it.
class GeofenceMapPanel : public QObject
{
    Q_OBJECT

public:
    /// The panel is a child of `parent`; the circle is the one `form` holds.
    GeofenceMapPanel(QWidget* parent, const GeofenceForm& form, GeofencePreviewOptions options);

    QWidget* panel() const
    {
        return m_panel;
    }
    GeofencePreview* map() const
    {
        return m_map;
    }
    QLabel* approximate_address_label() const
    {
        return m_approximate_label;
    }

    /// The form's point, radius and "Exigir geocerca" drawn on the map.
    void refresh_preview();
    /// Once: the map on the newest stored geofence with a meaningful point, else on its default view.
    void apply_initial_map_location(const std::vector<application::BranchGeofence>& geofences);
    /// The map on a stored geofence's point (its default view for a point without meaning); the first placement
    /// is then done.
    void show_stored_point(double latitude, double longitude);
    /// "Dirección aproximada: {text}".
    void show_approximate_address(const QString& text);
    void shutdown();

private:
    const GeofenceForm& m_form;
    QWidget* m_panel = nullptr;
    GeofencePreview* m_map = nullptr;
    QLabel* m_approximate_label = nullptr;
    bool m_initial_map_location_applied = false;
};

} // namespace velmora::ui
