#include "velmora/ui/kiosk/geofence_map_tiles.h"

#include <any>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/support/image_decoder.h"
#include "velmora/support/image_header.h"
#include "velmora/ui/common/image_decoding.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk_map";
/// What Qt holds for a reply before the map reads it.
constexpr qint64 kReplyBufferBytes = 65536;

std::string key_text(const MapTileKey& key)
{
    return std::to_string(std::get<0>(key)) + "/" + std::to_string(std::get<1>(key)) + "/" +
           std::to_string(std::get<2>(key));
}

/// Tile servers serve raster tiles; a vector or compressed picture would have to be rendered or inflated to learn
/// even its size.
bool is_tile_format(support::ImageFormat format)
{
    return format == support::ImageFormat::PNG || format == support::ImageFormat::JPEG;
}

/// What decoding one tile may cost: a square of kMapTileMostSide at most, a few scans, a little memory.
constexpr support::ImageDecodeLimits kTileDecodeLimits{kMapTileMostSide,
                                                       std::int64_t{kMapTileMostSide} * kMapTileMostSide,
                                                       40,
                                                       std::int64_t{1} << 24,
                                                       std::size_t{16} << 20};

bool within_tile_bounds(const std::optional<support::ImageSize>& size)
{
    return size && size->width >= 1 && size->height >= 1 && size->width <= kMapTileMostSide &&
           size->height <= kMapTileMostSide;
}

/// A tile whose header passed, decoded within the tile's bounds by our own decoder (a JPEG's scans and their blocks
/// counted, a PNG's data inflated no further than its rows) and reduced to at most kMapTileSize a side, so a tile of
/// 512 or 1024 pixels is held as small as one of 256; null when it is refused.
QImage decode_tile_picture(const QByteArray& body)
{
    const support::ImageDecodeResult decoded =
        support::decode_image(byte_view(body), {0, kMapTileSize}, kTileDecodeLimits);
    if (!decoded.image) {
        return {};
    }
    return to_image(*decoded.image);
}

} // namespace

GeofenceMapTiles::GeofenceMapTiles(const GeofencePreviewOptions& options,
                                   std::function<std::vector<MapTileKey>()> visible,
                                   QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_visible(std::move(visible))
    , m_network(new QNetworkAccessManager(this))
{
    auto* cache = new QNetworkDiskCache(m_network);
    cache->setCacheDirectory(m_options.cache_dir);
    cache->setMaximumCacheSize(kMapTileCacheBytes);
    m_network->setCache(cache);
    if (m_options.task_runner != nullptr) {
        // Job keys are the runner's, shared by every map: each map has an owner of its own.
        static int s_maps = 0;
        m_scope =
            std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("kiosk-map-%1").arg(++s_maps));
        connect_decoding();
    }
}

GeofenceMapTiles::~GeofenceMapTiles()
{
    shutdown();
}

QString GeofenceMapTiles::tile_address(const MapTileKey& key) const
{
    if (!m_options.tile_url.startsWith(QStringLiteral("https://"))) {
        return {};
    }
    QString address = m_options.tile_url;
    address.replace(QStringLiteral("{z}"), QString::number(std::get<0>(key)));
    address.replace(QStringLiteral("{x}"), QString::number(std::get<1>(key)));
    address.replace(QStringLiteral("{y}"), QString::number(std::get<2>(key)));
    return address;
}

const QImage* GeofenceMapTiles::tile(const MapTileKey& key) const
{
    const auto found = m_tiles.find(key);
    return found != m_tiles.end() ? &found->second : nullptr;
}

void GeofenceMapTiles::shutdown()
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    std::vector<QNetworkReply*> replies;
    for (const auto& entry : m_transfers) {
        replies.push_back(entry.first);
    }
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
    if (m_scope) {
        m_scope->shutdown();
    }
    m_decoding.clear();
    m_pending.clear();
}

void GeofenceMapTiles::request(const std::vector<MapTileKey>& keys)
{
    if (m_closing || !m_options.tile_url.startsWith(QStringLiteral("https://"))) {
        return;
    }
    for (const MapTileKey& key : keys) {
        if (m_tiles.contains(key) || m_pending.contains(key)) {
            continue;
        }
        QNetworkRequest request{QUrl(tile_address(key))};
        request.setHeader(
            QNetworkRequest::UserAgentHeader,
            QStringLiteral("Horalis/%1 (Windows geofence map)").arg(QString::fromLatin1(config::APP_VERSION)));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        request.setTransferTimeout(kMapTileTransferTimeoutMs);
        if (!m_options.extra_ca.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(m_options.extra_ca);
            request.setSslConfiguration(ssl);
        }
        QNetworkReply* reply = m_network->get(request);
        reply->setReadBufferSize(kReplyBufferBytes);
        reply->setProperty("tile_key", QVariantList{std::get<0>(key), std::get<1>(key), std::get<2>(key)});
        m_pending.insert(key);
        m_transfers.emplace(reply, Transfer{key, {}});
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { on_head(reply); });
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] { on_data(reply); });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { on_finished(reply); });
        // The transfer timeout only sees silence; a server that keeps sending meets this one.
        QTimer::singleShot(m_options.tile_deadline_ms, reply, [reply, key] {
            if (reply->isRunning()) {
                diagnostics::log_debug(kLogger, "map tile " + key_text(key) + " aborted at its deadline");
                reply->abort();
            }
        });
    }
}

void GeofenceMapTiles::on_head(QNetworkReply* reply)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMapTileMostBytes && reply->isRunning()) {
        diagnostics::log_debug(kLogger, "map tile announced " + std::to_string(length.toLongLong()) + " bytes");
        reply->abort();
    }
}

bool GeofenceMapTiles::take_bytes(QNetworkReply* reply, Transfer& transfer)
{
    // One byte past the room is enough to know the tile is too long.
    const qint64 room = kMapTileMostBytes - transfer.body.size();
    transfer.body += reply->read(room + 1);
    if (transfer.body.size() <= kMapTileMostBytes) {
        return true;
    }
    diagnostics::log_debug(kLogger, "map tile " + key_text(transfer.key) + " passed its size limit");
    transfer.body.clear();
    transfer.body.squeeze();
    // Aborting ends the reply at once: its end runs before this returns.
    reply->abort();
    return false;
}

void GeofenceMapTiles::on_data(QNetworkReply* reply)
{
    // An allocation that fails here must not end the program through Qt's event loop.
    try {
        const auto found = m_transfers.find(reply);
        if (found == m_transfers.end() || m_closing) {
            return;
        }
        (void)take_bytes(reply, found->second);
    } catch (const std::exception& error) {
        diagnostics::log_warning(kLogger, std::string("map tile dropped while it arrived: ") + error.what());
        if (reply->isRunning()) {
            reply->abort();
        }
    }
}

void GeofenceMapTiles::on_finished(QNetworkReply* reply)
{
    reply->deleteLater();
    const auto found = m_transfers.find(reply);
    if (found == m_transfers.end()) {
        return;
    }
    Transfer transfer = std::move(found->second);
    m_transfers.erase(found);
    // A tile handed to its decoding stays pending until that ends.
    bool decoding = false;
    try {
        if (!m_closing && reply->error() == QNetworkReply::NoError && take_bytes(reply, transfer)) {
            decoding = decode(transfer.key, transfer.body);
        }
    } catch (const std::exception& error) {
        diagnostics::log_warning(kLogger, std::string("map tile dropped at its end: ") + error.what());
    }
    if (!decoding) {
        m_pending.erase(transfer.key);
    }
    if (!m_closing) {
        Q_EMIT changed();
    }
}

bool GeofenceMapTiles::decode(const MapTileKey& key, const QByteArray& body)
{
    // Format and sides from the first bytes, by our own reader: nothing that is not a PNG or JPEG within the tile's
    // bounds by its header ever reaches a decoder.
    const support::ImageHeader header = support::read_image_header(byte_view(body));
    if (!is_tile_format(header.format)) {
        diagnostics::log_debug(kLogger, "map tile " + key_text(key) + " is not a PNG or JPEG picture");
        return false;
    }
    if (!within_tile_bounds(header.size)) {
        diagnostics::log_debug(kLogger,
                               "map tile " + key_text(key) + " declares no sides of 1 to " +
                                   std::to_string(kMapTileMostSide) + " pixels");
        return false;
    }
    if (!m_scope) {
        store(key, decode_tile_picture(body));
        return false;
    }
    const QString job = m_scope->owner() + QStringLiteral("-tile-") + QString::number(++m_decode_requests);
    const std::optional<QString> started = m_scope->start(
        job,
        QStringLiteral("image-decode"),
        [body](TaskContext&) -> std::any { return decode_tile_picture(body); },
        kMapTileDecodeTimeoutMs);
    if (!started) {
        return false;
    }
    m_decoding.emplace(job, key);
    return true;
}

void GeofenceMapTiles::connect_decoding()
{
    m_scope->connect(
        &ManagedTaskRunner::task_succeeded, this, [this](const QString& job, const QString&, const std::any& result) {
            const auto found = m_decoding.find(job);
            const auto* image = std::any_cast<QImage>(&result);
            if (found != m_decoding.end() && !m_closing && image != nullptr) {
                store(found->second, *image);
            }
        });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& job, const QString&) {
        const auto found = m_decoding.find(job);
        if (found == m_decoding.end()) {
            return;
        }
        m_pending.erase(found->second);
        m_decoding.erase(found);
        if (!m_closing) {
            Q_EMIT changed();
        }
    });
}

void GeofenceMapTiles::store(const MapTileKey& key, const QImage& image)
{
    if (image.isNull()) {
        return;
    }
    if (const auto previous = m_tiles.find(key); previous != m_tiles.end()) {
        m_memory -= previous->second.sizeInBytes();
        m_tiles.erase(previous);
    }
    m_memory += image.sizeInBytes();
    m_tiles.emplace(key, image);
    if (m_tiles.size() > static_cast<std::size_t>(kMapMostTiles) || m_memory > m_options.tile_memory_bytes) {
        prune(key);
    }
}

void GeofenceMapTiles::prune(const MapTileKey& newest)
{
    // The tiles out of sight go first; if those in sight still pass the byte bound, all but the newest.
    const auto visible = m_visible();
    const std::set<MapTileKey> keep(visible.begin(), visible.end());
    std::erase_if(m_tiles, [&keep](const auto& entry) { return !keep.contains(entry.first); });
    m_memory = 0;
    for (const auto& [key, image] : m_tiles) {
        m_memory += image.sizeInBytes();
    }
    for (auto it = m_tiles.begin(); it != m_tiles.end() && m_memory > m_options.tile_memory_bytes;) {
        if (it->first == newest) {
            ++it;
            continue;
        }
        m_memory -= it->second.sizeInBytes();
        it = m_tiles.erase(it);
    }
}

} // namespace velmora::ui
