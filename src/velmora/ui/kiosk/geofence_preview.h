#pragma once

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSslCertificate>
#include <QString>
#include <QWidget>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QToolButton;

namespace velmora::ui {

struct GeofencePreviewOptions
{
    /// "https://.../{z}/{x}/{y}.png"; `ATTENDANCE_MAP_TILE_URL` (or the public tile server) when empty.
    QString tile_url;
    /// `ATTENDANCE_MAP_ATTRIBUTION` (or the tile server's notice) when empty.
    QString attribution;
    /// The disk cache; "map_tile_cache" in the data folder when empty.
    QString cache_dir;
    /// Authorities trusted besides the system's (tests trust their own this way).
    QList<QSslCertificate> extra_ca;
};

/// Web-Mercator tile map of the geofence editor: tiles from an https template through a 64 MiB disk cache,
/// requested 450 ms after the last change, the geofence drawn as a circle of its radius, drag to pan, two zoom
/// buttons and a double click that reports the point under the cursor. UI thread only.
class GeofencePreview : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TILE_SIZE = 256;
    static constexpr double DEFAULT_LATITUDE = 4.5709;
    static constexpr double DEFAULT_LONGITUDE = -74.2973;
    static constexpr double MAX_LATITUDE = 85.05112878;
    static constexpr double GROUND_RESOLUTION = 156543.03392;
    static constexpr qint64 CACHE_BYTES = 67108864;
    static constexpr int RELOAD_DELAY_MS = 450;
    static constexpr int TRANSFER_TIMEOUT_MS = 20000;
    static constexpr int MOST_TILES = 220;

    using TileKey = std::tuple<int, int, int>;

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
    bool has_geofence() const
    {
        return m_has_geofence;
    }
    int zoom() const;
    int automatic_zoom() const;
    std::vector<TileKey> visible_tile_keys() const;
    /// The tile address for a key; empty when the template is not https.
    QString tile_address(const TileKey& key) const;
    std::size_t loaded_tiles() const
    {
        return m_tiles.size();
    }
    QTimer& reload_timer()
    {
        return *m_reload_timer;
    }
    /// The title line ("Geocerca · 120 m" or "Vista inicial · Colombia").
    QString title_text() const;

    /// Web Mercator at `zoom`: degrees to world pixels and back (longitude wrapped, latitude clamped).
    static QPointF world_pixel(double latitude, double longitude, int zoom);
    static std::pair<double, double> world_coordinate(double x, double y, int zoom);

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
    void schedule_reload();
    void load_visible_tiles();
    void tile_finished(QNetworkReply* reply);

    GeofencePreviewOptions m_options;
    double m_latitude = 0;
    double m_longitude = 0;
    double m_center_latitude = DEFAULT_LATITUDE;
    double m_center_longitude = DEFAULT_LONGITUDE;
    double m_radius_meters = 120.0;
    bool m_enabled = true;
    bool m_has_geofence = false;
    int m_zoom_offset = 0;
    std::optional<QPointF> m_drag_start;
    QPointF m_drag_center_world;
    bool m_view_initialized = false;
    std::map<TileKey, QImage> m_tiles;
    std::set<TileKey> m_pending;
    std::set<QNetworkReply*> m_replies;
    bool m_closing = false;
    QNetworkAccessManager* m_network;
    QTimer* m_reload_timer;
    QToolButton* m_plus;
    QToolButton* m_minus;
};

} // namespace velmora::ui
