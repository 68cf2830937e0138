#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;

/// The side of a map tile, in pixels.
inline constexpr int kMapTileSize = 256;
/// A tile server's tiles may measure up to this a side (512 and 128 are served too); each is drawn scaled into the
/// kMapTileSize square, a larger one reduced by a whole factor while it is decoded.
inline constexpr int kMapTileMostSide = 1024;
/// A tile's body may not pass this; a longer answer is aborted as soon as it does (a 256-pixel tile is tens of KiB).
inline constexpr qint64 kMapTileMostBytes = 1048576;
/// The whole transfer of one tile, however steadily the server sends.
inline constexpr int kMapTileDeadlineMs = 30000;
/// The decoded tiles kept in memory, besides the count.
inline constexpr qint64 kMapTileMemoryBytes = 67108864;
/// One tile's decoding job.
inline constexpr int kMapTileDecodeTimeoutMs = 30000;
/// The disk cache of tile answers.
inline constexpr qint64 kMapTileCacheBytes = 67108864;
/// A transfer without progress for this long ends.
inline constexpr int kMapTileTransferTimeoutMs = 20000;
/// Past this count only the tiles in sight are kept.
inline constexpr int kMapMostTiles = 220;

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

/// A tile's address: zoom, column, row.
using MapTileKey = std::tuple<int, int, int>;

/// The map's tiles: requested from an https template through a 64 MiB disk cache, each read as it arrives and aborted
/// past kMapTileMostBytes or its deadline; only a PNG or JPEG whose header (read by our own reader) declares sides of
/// at most kMapTileMostSide is decoded, by our own bounded decoder (a JPEG's scans and their blocks counted, a PNG's
/// data inflated no further than its rows) in a job of the runner, reduced to at most kMapTileSize a side, and kept,
/// within a count and a byte bound that drop the tiles out of sight first. Asynchronous on the UI thread: nothing here
/// waits on the network.
class GeofenceMapTiles : public QObject
{
    Q_OBJECT

public:
    /// `options` must name the template and the cache folder. `visible` gives the keys in sight when tiles are pruned.
    GeofenceMapTiles(const GeofencePreviewOptions& options,
                     std::function<std::vector<MapTileKey>()> visible,
                     QObject* parent = nullptr);
    ~GeofenceMapTiles() override;

    /// Requests the keys neither kept nor on their way; nothing when closing or the template is not https.
    void request(const std::vector<MapTileKey>& keys);
    /// The tile address for a key; empty when the template is not https.
    QString tile_address(const MapTileKey& key) const;
    /// The decoded tile, or null.
    const QImage* tile(const MapTileKey& key) const;
    std::size_t loaded() const
    {
        return m_tiles.size();
    }
    qint64 memory() const
    {
        return m_memory;
    }
    /// Tiles still arriving or being decoded.
    std::size_t in_flight() const
    {
        return m_transfers.size() + m_decoding.size();
    }
    /// Aborts every transfer and drops every decoding for good; their ends store nothing.
    void shutdown();

Q_SIGNALS:
    /// A tile arrived, was kept or failed: the picture may change.
    void changed();

private:
    struct Transfer
    {
        MapTileKey key;
        QByteArray body;
    };

    void on_head(QNetworkReply* reply);
    void on_data(QNetworkReply* reply);
    void on_finished(QNetworkReply* reply);
    /// Reads what has arrived into the transfer's body; false (and the reply aborted) past kMapTileMostBytes.
    bool take_bytes(QNetworkReply* reply, Transfer& transfer);
    /// Checks the tile's first bytes and hands an accepted one to its decoding; false when it is refused.
    bool decode(const MapTileKey& key, const QByteArray& body);
    void connect_decoding();
    void store(const MapTileKey& key, const QImage& image);
    void prune(const MapTileKey& newest);

    GeofencePreviewOptions m_options;
    std::function<std::vector<MapTileKey>()> m_visible;
    QNetworkAccessManager* m_network;
    std::map<MapTileKey, QImage> m_tiles;
    qint64 m_memory = 0;
    std::set<MapTileKey> m_pending;
    std::map<QNetworkReply*, Transfer> m_transfers;
    /// Decoding jobs by their key.
    std::map<QString, MapTileKey> m_decoding;
    std::unique_ptr<ManagedTaskScope> m_scope;
    int m_decode_requests = 0;
    bool m_closing = false;
};

} // namespace velmora::ui
