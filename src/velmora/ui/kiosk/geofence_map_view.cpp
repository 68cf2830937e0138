/*
 * Converts between degrees, world pixels and widget positions, and works out the zoom and tile
 * keys that a widget of a given size shows. Neither the size nor the resulting zoom is stored: the
 * zoom is derived on demand from the circle's radius and latitude plus the button steps, so a
 * caller must pass the size it draws with. The setters and drag methods change the centre in
 * degrees, and the const methods read it. drag_to depends on the anchor that begin_drag records.
 */
#include "velmora/ui/kiosk/geofence_map_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::ui {
namespace {

double clamp_latitude(double latitude)
{
    return std::clamp(latitude, -GeofenceMapView::MAX_LATITUDE, GeofenceMapView::MAX_LATITUDE);
}

double clamp_longitude(double longitude)
{
    return std::clamp(longitude, -180.0, 180.0);
}

double world_size(int zoom)
{
    // ldexp multiplies by a power of two, so zoom 5 gives 256 * 32 = 8192 pixels a side.
    return std::ldexp(static_cast<double>(kMapTileSize), zoom);
}

} // namespace

QPointF GeofenceMapView::world_pixel(double latitude, double longitude, int zoom)
{
    const double size = world_size(zoom);
    // The clamp keeps the sine off 1 and -1, where the logarithm below has no finite value. On the
    // equator the sine is 0 and y is half the world.
    const double sine = std::sin(clamp_latitude(latitude) * std::numbers::pi / 180.0);
    const double x = (longitude + 180.0) / 360.0 * size;
    const double y = (0.5 - std::log((1 + sine) / (1 - sine)) / (4 * std::numbers::pi)) * size;
    return {x, y};
}

std::pair<double, double> GeofenceMapView::world_coordinate(double x, double y, int zoom)
{
    const double size = world_size(zoom);
    double longitude = x / size * 360.0 - 180.0;
    // fmod keeps the sign of its input, hence the correction below. At zoom 3 (2048 pixels) x =
    // -256 gives -225 degrees, a remainder of -45, then 315, and finally 135.
    longitude = std::fmod(longitude + 180.0, 360.0);
    if (longitude < 0) {
        longitude += 360.0;
    }
    longitude -= 180.0;
    const double latitude =
        std::atan(std::sinh(2 * std::numbers::pi * (0.5 - y / size))) * 180.0 / std::numbers::pi;
    return {clamp_latitude(latitude), longitude};
}

void GeofenceMapView::set_geofence(double latitude, double longitude, double radius_meters, bool enabled)
{
    m_latitude = clamp_latitude(latitude);
    m_longitude = clamp_longitude(longitude);
    // Zero for both coordinates stands for no circle; one of them away from zero is enough to
    // count as one.
    m_has_geofence = std::abs(m_latitude) > 0.0000001 || std::abs(m_longitude) > 0.0000001;
    // A 0, 0 pair leaves the default centre and the flag alone, so the first real circle can still
    // centre the view.
    if (!m_view_initialized && m_has_geofence) {
        m_center_latitude = m_latitude;
        m_center_longitude = m_longitude;
        m_view_initialized = true;
    }
    m_radius_meters = radius_meters;
    m_enabled = enabled;
}

void GeofenceMapView::set_center(double latitude, double longitude)
{
    m_center_latitude = clamp_latitude(latitude);
    m_center_longitude = clamp_longitude(longitude);
    m_view_initialized = true;
}

void GeofenceMapView::reset()
{
    m_center_latitude = DEFAULT_LATITUDE;
    m_center_longitude = DEFAULT_LONGITUDE;
    m_zoom_offset = 0;
    // The circle is kept. Clearing the flag lets the next set_geofence centre the view again, even
    // with the same coordinates.
    m_view_initialized = false;
}

bool GeofenceMapView::zoom_in(QSize size)
{
    // Testing the effective zoom, not the offset, keeps presses at the bound from piling up steps
    // that the other button would have to undo.
    if (zoom(size) >= MAX_ZOOM) {
        return false;
    }
    ++m_zoom_offset;
    return true;
}

bool GeofenceMapView::zoom_out(QSize size)
{
    if (zoom(size) <= MIN_ZOOM) {
        return false;
    }
    --m_zoom_offset;
    return true;
}

void GeofenceMapView::begin_drag(QPointF position, QSize size)
{
    m_drag_start = position;
    m_drag_center_world = world_pixel(m_center_latitude, m_center_longitude, zoom(size));
}

bool GeofenceMapView::drag_to(QPointF position, QSize size)
{
    if (!m_drag_start) {
        return false;
    }
    // The centre moves against the cursor, so a drag 100 pixels right puts it 100 pixels further
    // left. Measuring from the press keeps rounding from adding up over many moves.
    const QPointF center = m_drag_center_world - (position - *m_drag_start);
    const auto [latitude, longitude] = world_coordinate(center.x(), center.y(), zoom(size));
    m_center_latitude = latitude;
    m_center_longitude = longitude;
    m_view_initialized = true;
    return true;
}

void GeofenceMapView::end_drag()
{
    m_drag_start.reset();
}

std::pair<double, double> GeofenceMapView::point_at(QPointF position, QSize size)
{
    const int z = zoom(size);
    const QPointF center = world_pixel(m_center_latitude, m_center_longitude, z);
    const QPointF point = center + position - QPointF(size.width() / 2.0, size.height() / 2.0);
    m_view_initialized = true;
    return world_coordinate(point.x(), point.y(), z);
}

int GeofenceMapView::automatic_zoom(QSize size) const
{
    const double radius = std::max(m_radius_meters, 5.0);
    const double target = std::max(0.58 * std::min(size.width(), size.height()), 120.0);
    // Metres per pixel at which the diameter fills 58% of the shorter side. A 120 m radius in 500
    // x 400 on the equator gives 240 / 232 = 1.03, a zoom of 17.2, floored to 17. Rounding down
    // keeps the circle inside the target.
    const double wanted = 2 * radius / target;
    const double zoom = std::log2(GROUND_RESOLUTION * std::max(std::cos(m_latitude * std::numbers::pi / 180.0), 0.05) /
                                  std::max(wanted, 0.01));
    return std::clamp(static_cast<int>(std::floor(zoom)), MIN_ZOOM, MAX_ZOOM);
}

int GeofenceMapView::zoom(QSize size) const
{
    const int base = !m_view_initialized && !m_has_geofence ? 5 : automatic_zoom(size);
    return std::clamp(base + m_zoom_offset, MIN_ZOOM, MAX_ZOOM);
}

QPointF GeofenceMapView::corner(QSize size) const
{
    // Subtracting this corner from a world pixel gives its position in the widget.
    return world_pixel(m_center_latitude, m_center_longitude, zoom(size)) -
           QPointF(size.width() / 2.0, size.height() / 2.0);
}

std::vector<MapTileKey> GeofenceMapView::visible_tile_keys(QSize size) const
{
    const int z = zoom(size);
    const QPointF center = world_pixel(m_center_latitude, m_center_longitude, z);
    const double w = std::max(size.width(), 1);
    const double h = std::max(size.height(), 1);
    const double left = center.x() - w / 2;
    const double top = center.y() - h / 2;
    const int count = 1 << z;
    // Rows stop at the map's top and bottom edges, while columns may run past either side and are
    // wrapped below.
    const int first_row = std::max(0, static_cast<int>(std::floor(top / kMapTileSize)));
    const int last_row = std::min(count - 1, static_cast<int>(std::floor((top + h) / kMapTileSize)));
    const int first_column = static_cast<int>(std::floor(left / kMapTileSize));
    const int last_column = static_cast<int>(std::floor((left + w) / kMapTileSize));
    std::vector<MapTileKey> keys;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            // The remainder of a negative column is negative, so count is added first: column -1
            // of 8 becomes 7. A view wider than the world yields the same key more than once.
            keys.emplace_back(z, ((column % count) + count) % count, row);
        }
    }
    return keys;
}

QString GeofenceMapView::title_text() const
{
    // With the default rounding mode a half goes to the even number, so 120.5 shows as 120.
    return m_has_geofence ? QStringLiteral("Geocerca · %1 m").arg(static_cast<qint64>(std::nearbyint(m_radius_meters)))
                          : QStringLiteral("Vista inicial · Colombia");
}

} // namespace velmora::ui
