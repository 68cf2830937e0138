#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <QByteArray>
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

class ManagedTaskRunner;
class ManagedTaskScope;

/// A tile's body may not pass this; a longer answer is aborted as soon as it does (a 256-pixel tile is tens of KiB).
inline constexpr qint64 kMapTileMostBytes = 1048576;
/// The whole transfer of one tile, however steadily the server sends.
inline constexpr int kMapTileDeadlineMs = 30000;
/// The decoded tiles kept in memory, besides the count.
inline constexpr qint64 kMapTileMemoryBytes = 67108864;
/// One tile's decoding job.
inline constexpr int kMapTileDecodeTimeoutMs = 30000;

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
    int tile_deadline_ms = kMapTileDeadlineMs;
    qint64 tile_memory_bytes = kMapTileMemoryBytes;
    /// Where tiles are decoded. Without a runner (tests, screenshots) a tile is decoded on the spot.
    ManagedTaskRunner* task_runner = nullptr;
};

/// Web-Mercator tile map of the geofence editor: tiles from an https template through a 64 MiB disk cache,
/// requested 450 ms after the last change, the geofence drawn as a circle of its radius, drag to pan, two zoom
/// buttons and a double click that reports the point under the cursor. A tile is read as it arrives and aborted past
/// kMapTileMostBytes or its deadline; only a PNG or JPEG whose header (read by our own reader) declares 256 x 256 is
/// decoded, in a job of the runner, and kept. UI thread only.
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
    /// The bytes of the decoded tiles kept in memory.
    qint64 tile_memory() const
    {
        return m_tile_memory;
    }
    /// Tiles still arriving or being decoded.
    std::size_t tiles_in_flight() const
    {
        return m_transfers.size() + m_decoding.size();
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
    /// The + and − buttons at the top right, below the search row.
    void place_map_buttons();
    void schedule_reload();
    struct TileTransfer
    {
        TileKey key;
        QByteArray body;
    };

    void load_visible_tiles();
    void tile_head(QNetworkReply* reply);
    void tile_data(QNetworkReply* reply);
    void tile_finished(QNetworkReply* reply);
    /// Reads what has arrived into the transfer's body; false (and the reply aborted) past kMapTileMostBytes.
    bool take_tile_bytes(QNetworkReply* reply, TileTransfer& transfer);
    /// Checks the tile's first bytes and hands an accepted one to its decoding; false when it is refused.
    bool decode_tile(const TileKey& key, const QByteArray& body);
    void connect_decoding();
    void store_tile(const TileKey& key, const QImage& image);
    void prune_tiles(const TileKey& newest);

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
    qint64 m_tile_memory = 0;
    std::set<TileKey> m_pending;
    std::map<QNetworkReply*, TileTransfer> m_transfers;
    /// Decoding jobs by their key.
    std::map<QString, TileKey> m_decoding;
    std::unique_ptr<ManagedTaskScope> m_scope;
    int m_decode_requests = 0;
    bool m_closing = false;
    QNetworkAccessManager* m_network;
    QTimer* m_reload_timer;
    QToolButton* m_plus = nullptr;
    QToolButton* m_minus = nullptr;
};

} // namespace velmora::ui
