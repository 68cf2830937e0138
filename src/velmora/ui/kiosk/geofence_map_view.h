#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QPointF>
#include <QSize>
#include <QString>

#include "velmora/ui/kiosk/geofence_map_tiles.h"

namespace velmora::ui {

/// What the geofence map looks at and what it draws: the circle (centre, radius, enabled), the view's centre and its
/// zoom (the circle's automatic zoom plus the steps of the buttons), a drag in progress, and the Web-Mercator sums
/// between degrees and world pixels. What depends on the widget's size takes it: the automatic zoom fits the circle
/// to it. The view starts uninitialised over Colombia at zoom 5; the first real circle, a
/// centring, a drag or a double click initialises it, and later circles never move it.
class GeofenceMapView
{
public:
    static constexpr double DEFAULT_LATITUDE = 4.5709;
    static constexpr double DEFAULT_LONGITUDE = -74.2973;
    static constexpr double MAX_LATITUDE = 85.05112878;
    /// Metres per pixel at zoom 0 on the equator.
    static constexpr double GROUND_RESOLUTION = 156543.03392;
    static constexpr int MIN_ZOOM = 3;
    static constexpr int MAX_ZOOM = 19;

    /// Web Mercator at `zoom`: degrees to world pixels and back (longitude wrapped, latitude clamped).
    static QPointF world_pixel(double latitude, double longitude, int zoom);
    static std::pair<double, double> world_coordinate(double x, double y, int zoom);

    void set_geofence(double latitude, double longitude, double radius_meters, bool enabled);
    void set_center(double latitude, double longitude);
    void reset();
    /// One zoom step; false at the bound.
    bool zoom_in(QSize size);
    bool zoom_out(QSize size);

    /// A left press at `position` starts a drag; a move pans by what the cursor moved since (false without a drag).
    void begin_drag(QPointF position, QSize size);
    bool drag_to(QPointF position, QSize size);
    void end_drag();
    /// The point under `position`, in degrees; marks the view initialised without moving it.
    std::pair<double, double> point_at(QPointF position, QSize size);

    double latitude() const
    {
        return m_latitude;
    }
    double longitude() const
    {
        return m_longitude;
    }
    double center_latitude() const
    {
        return m_center_latitude;
    }
    double center_longitude() const
    {
        return m_center_longitude;
    }
    double radius_meters() const
    {
        return m_radius_meters;
    }
    bool enabled() const
    {
        return m_enabled;
    }
    bool has_geofence() const
    {
        return m_has_geofence;
    }
    int automatic_zoom(QSize size) const;
    int zoom(QSize size) const;
    /// The world pixel at the view's top-left corner, at the effective zoom.
    QPointF corner(QSize size) const;
    /// The keys in sight, row by row from the top, left to right, columns wrapped around the world.
    std::vector<MapTileKey> visible_tile_keys(QSize size) const;
    /// "Geocerca · 120 m" or "Vista inicial · Colombia".
    QString title_text() const;

private:
    double m_latitude = 0;
    double m_longitude = 0;
    double m_center_latitude = DEFAULT_LATITUDE;
    double m_center_longitude = DEFAULT_LONGITUDE;
    double m_radius_meters = 120.0;
    bool m_enabled = true;
    bool m_has_geofence = false;
    int m_zoom_offset = 0;
    bool m_view_initialized = false;
    std::optional<QPointF> m_drag_start;
    QPointF m_drag_center_world;
};

} // namespace velmora::ui
