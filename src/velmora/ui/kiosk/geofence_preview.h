#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <QPointF>
#include <QString>
#include <QWidget>

#include "velmora/ui/kiosk/geofence_map_tiles.h"
#include "velmora/ui/kiosk/geofence_map_view.h"

class QTimer;
class QToolButton;

namespace velmora::ui {

/// Web-Mercator tile map of the geofence editor: what it looks at in a `GeofenceMapView`, its tiles from a
/// `GeofenceMapTiles` requested 450 ms after the last change, the picture by a `GeofenceMapPainter`; drag to pan, two
/// zoom buttons and a double click that reports the point under the cursor. UI thread only.
class GeofencePreview : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TILE_SIZE = kMapTileSize;
    static constexpr double DEFAULT_LATITUDE = GeofenceMapView::DEFAULT_LATITUDE;
    static constexpr double DEFAULT_LONGITUDE = GeofenceMapView::DEFAULT_LONGITUDE;
    static constexpr double MAX_LATITUDE = GeofenceMapView::MAX_LATITUDE;
    static constexpr double GROUND_RESOLUTION = GeofenceMapView::GROUND_RESOLUTION;
    static constexpr qint64 CACHE_BYTES = kMapTileCacheBytes;
    static constexpr int RELOAD_DELAY_MS = 450;
    static constexpr int TRANSFER_TIMEOUT_MS = kMapTileTransferTimeoutMs;
    static constexpr int MOST_TILES = kMapMostTiles;

    using TileKey = MapTileKey;

    explicit GeofencePreview(QWidget* parent = nullptr, GeofencePreviewOptions options = {});
    ~GeofencePreview() override;

    void set_geofence(double latitude, double longitude, double radius_meters, bool enabled);
    void set_view_center(double latitude, double longitude);
    void reset_to_default();
    void zoom_in();
    void zoom_out();
    void shutdown();

    // What the map shows, for the tab and tests.
    double latitude() const
    {
        return m_view.latitude();
    }
    double longitude() const
    {
        return m_view.longitude();
    }
    double center_latitude() const
    {
        return m_view.center_latitude();
    }
    double center_longitude() const
    {
        return m_view.center_longitude();
    }
    bool has_geofence() const
    {
        return m_view.has_geofence();
    }
    int zoom() const
    {
        return m_view.zoom(size());
    }
    int automatic_zoom() const
    {
        return m_view.automatic_zoom(size());
    }
    std::vector<TileKey> visible_tile_keys() const
    {
        return m_view.visible_tile_keys(size());
    }
    /// The tile address for a key; empty when the template is not https.
    QString tile_address(const TileKey& key) const
    {
        return m_tiles->tile_address(key);
    }
    std::size_t loaded_tiles() const
    {
        return m_tiles->loaded();
    }
    /// The bytes of the decoded tiles kept in memory.
    qint64 tile_memory() const
    {
        return m_tiles->memory();
    }
    /// Tiles still arriving or being decoded.
    std::size_t tiles_in_flight() const
    {
        return m_tiles->in_flight();
    }
    QTimer& reload_timer()
    {
        return *m_reload_timer;
    }
    /// The title line ("Geocerca · 120 m" or "Vista inicial · Colombia").
    QString title_text() const
    {
        return m_view.title_text();
    }

    /// Web Mercator at `zoom`: degrees to world pixels and back (longitude wrapped, latitude clamped).
    static QPointF world_pixel(double latitude, double longitude, int zoom)
    {
        return GeofenceMapView::world_pixel(latitude, longitude, zoom);
    }
    static std::pair<double, double> world_coordinate(double x, double y, int zoom)
    {
        return GeofenceMapView::world_coordinate(x, y, zoom);
    }

Q_SIGNALS:
    void location_selected(double latitude, double longitude);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fit_width_to_attribution();
    QToolButton* build_map_button(const QString& text, const QString& tooltip);
    /// The + and − buttons at the top right, below the search row.
    void place_map_buttons();
    /// Tiles are requested once the view rests.
    void schedule_reload();

    GeofencePreviewOptions m_options;
    GeofenceMapView m_view;
    GeofenceMapTiles* m_tiles = nullptr;
    bool m_closing = false;
    QTimer* m_reload_timer;
    QToolButton* m_plus = nullptr;
    QToolButton* m_minus = nullptr;
};

} // namespace velmora::ui
