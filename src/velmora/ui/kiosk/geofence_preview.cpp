#include "velmora/ui/kiosk/geofence_preview.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSslConfiguration>
#include <QTimer>
#include <QToolButton>

#include "velmora/config/app_settings.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

constexpr const char* kDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
constexpr const char* kDefaultAttribution = "© colaboradores de OpenStreetMap";
constexpr int kMinZoom = 3;
constexpr int kMaxZoom = 19;

QString environment_or(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? fallback : value;
}

double clamp_latitude(double latitude)
{
    return std::clamp(latitude, -GeofencePreview::MAX_LATITUDE, GeofencePreview::MAX_LATITUDE);
}

double clamp_longitude(double longitude)
{
    return std::clamp(longitude, -180.0, 180.0);
}

double world_size(int zoom)
{
    return std::ldexp(static_cast<double>(GeofencePreview::TILE_SIZE), zoom);
}

double metres_per_pixel(double latitude, int zoom)
{
    return GeofencePreview::GROUND_RESOLUTION * std::max(std::cos(latitude * std::numbers::pi / 180.0), 0.05) /
           std::ldexp(1.0, zoom);
}

} // namespace

GeofencePreview::GeofencePreview(QWidget* parent, GeofencePreviewOptions options)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this))
    , m_reload_timer(new QTimer(this))
{
    if (m_options.tile_url.isEmpty()) {
        m_options.tile_url = environment_or("ATTENDANCE_MAP_TILE_URL", QString::fromLatin1(kDefaultTileUrl));
    }
    if (m_options.attribution.isEmpty()) {
        m_options.attribution = environment_or("ATTENDANCE_MAP_ATTRIBUTION", QString::fromUtf8(kDefaultAttribution));
    }
    if (m_options.cache_dir.isEmpty()) {
        m_options.cache_dir = QString::fromStdString((config::settings().data_dir / "map_tile_cache").string());
    }
    auto* cache = new QNetworkDiskCache(m_network);
    cache->setCacheDirectory(m_options.cache_dir);
    cache->setMaximumCacheSize(CACHE_BYTES);
    m_network->setCache(cache);

    setObjectName(QStringLiteral("geofencePreview"));
    setMinimumSize(300, 270);
    fit_width_to_attribution();
    setMaximumHeight(420);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Arrastre para mover el mapa. Haga doble clic para seleccionar el centro de la geocerca."));

    m_reload_timer->setSingleShot(true);
    m_reload_timer->setInterval(RELOAD_DELAY_MS);
    connect(m_reload_timer, &QTimer::timeout, this, [this] { load_visible_tiles(); });

    m_plus = build_map_button(QStringLiteral("+"), QStringLiteral("Acercar mapa"));
    m_minus = build_map_button(QStringLiteral("–"), QStringLiteral("Alejar mapa"));
    connect(m_plus, &QToolButton::clicked, this, [this] { zoom_in(); });
    connect(m_minus, &QToolButton::clicked, this, [this] { zoom_out(); });
    if (m_options.task_runner != nullptr) {
        // Job keys are the runner's, shared by every map: each map has an owner of its own.
        static int s_maps = 0;
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner,
                                                     QStringLiteral("kiosk-map-%1").arg(++s_maps));
        connect_decoding();
    }
}

GeofencePreview::~GeofencePreview()
{
    shutdown();
}

QToolButton* GeofencePreview::build_map_button(const QString& text, const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    // Sized at the zoom now and again when the zoom changes while the map is shown.
    follow_interface_zoom(button, [this, button](int zoom) {
        button->setStyleSheet(scale_stylesheet_sizes(
            QStringLiteral("QToolButton {background: rgba(255,255,255,0.96); color: #17242b;border: 1px solid "
                           "rgba(90,105,115,0.55); border-radius: 16px;font-size: 18px; font-weight: 600;}"
                           "QToolButton:hover { background: #ffffff; border-color: #237c98; }"
                           "QToolButton:pressed { background: #dfeef3; }"),
            zoom));
        // Both at one size: round at the drawn size, yet never narrower than the wider sign in the zoomed font needs.
        int side = zoom_scaled(32, zoom);
        for (QToolButton* sized : {m_plus, m_minus, button}) {
            if (sized != nullptr) {
                sized->setMinimumSize(0, 0);
                sized->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                const QSize hint = sized->sizeHint();
                side = std::max({side, hint.width(), hint.height()});
            }
        }
        for (QToolButton* sized : {m_plus, m_minus, button}) {
            if (sized != nullptr) {
                sized->setFixedSize(side, side);
            }
        }
        place_map_buttons();
    });
    button->raise();
    return button;
}

QPointF GeofencePreview::world_pixel(double latitude, double longitude, int zoom)
{
    const double size = world_size(zoom);
    const double sine = std::sin(clamp_latitude(latitude) * std::numbers::pi / 180.0);
    const double x = (longitude + 180.0) / 360.0 * size;
    const double y = (0.5 - std::log((1 + sine) / (1 - sine)) / (4 * std::numbers::pi)) * size;
    return {x, y};
}

std::pair<double, double> GeofencePreview::world_coordinate(double x, double y, int zoom)
{
    const double size = world_size(zoom);
    double longitude = x / size * 360.0 - 180.0;
    longitude = std::fmod(longitude + 180.0, 360.0);
    if (longitude < 0) {
        longitude += 360.0;
    }
    longitude -= 180.0;
    const double latitude =
        std::atan(std::sinh(2 * std::numbers::pi * (0.5 - y / size))) * 180.0 / std::numbers::pi;
    return {clamp_latitude(latitude), longitude};
}

int GeofencePreview::automatic_zoom() const
{
    const double radius = std::max(m_radius_meters, 5.0);
    const double target = std::max(0.58 * std::min(width(), height()), 120.0);
    const double wanted = 2 * radius / target;
    const double zoom = std::log2(GROUND_RESOLUTION * std::max(std::cos(m_latitude * std::numbers::pi / 180.0), 0.05) /
                                  std::max(wanted, 0.01));
    return std::clamp(static_cast<int>(std::floor(zoom)), kMinZoom, kMaxZoom);
}

int GeofencePreview::zoom() const
{
    const int base = !m_view_initialized && !m_has_geofence ? 5 : automatic_zoom();
    return std::clamp(base + m_zoom_offset, kMinZoom, kMaxZoom);
}

void GeofencePreview::set_geofence(double latitude, double longitude, double radius_meters, bool enabled)
{
    m_latitude = clamp_latitude(latitude);
    m_longitude = clamp_longitude(longitude);
    m_has_geofence = std::abs(m_latitude) > 0.0000001 || std::abs(m_longitude) > 0.0000001;
    if (!m_view_initialized && m_has_geofence) {
        m_center_latitude = m_latitude;
        m_center_longitude = m_longitude;
        m_view_initialized = true;
    }
    m_radius_meters = radius_meters;
    m_enabled = enabled;
    schedule_reload();
    update();
}

void GeofencePreview::set_view_center(double latitude, double longitude)
{
    m_center_latitude = clamp_latitude(latitude);
    m_center_longitude = clamp_longitude(longitude);
    m_view_initialized = true;
    schedule_reload();
    update();
}

void GeofencePreview::reset_to_default()
{
    m_center_latitude = DEFAULT_LATITUDE;
    m_center_longitude = DEFAULT_LONGITUDE;
    m_zoom_offset = 0;
    m_view_initialized = false;
    schedule_reload();
    update();
}

void GeofencePreview::zoom_in()
{
    if (zoom() < kMaxZoom) {
        ++m_zoom_offset;
        schedule_reload();
        update();
    }
}

void GeofencePreview::zoom_out()
{
    if (zoom() > kMinZoom) {
        --m_zoom_offset;
        schedule_reload();
        update();
    }
}

void GeofencePreview::schedule_reload()
{
    if (!m_closing) {
        m_reload_timer->start();
    }
}

std::vector<GeofencePreview::TileKey> GeofencePreview::visible_tile_keys() const
{
    const int z = zoom();
    const QPointF center = world_pixel(m_center_latitude, m_center_longitude, z);
    const double w = std::max(width(), 1);
    const double h = std::max(height(), 1);
    const double left = center.x() - w / 2;
    const double top = center.y() - h / 2;
    const int count = 1 << z;
    const int first_row = std::max(0, static_cast<int>(std::floor(top / TILE_SIZE)));
    const int last_row = std::min(count - 1, static_cast<int>(std::floor((top + h) / TILE_SIZE)));
    const int first_column = static_cast<int>(std::floor(left / TILE_SIZE));
    const int last_column = static_cast<int>(std::floor((left + w) / TILE_SIZE));
    std::vector<TileKey> keys;
    for (int row = first_row; row <= last_row; ++row) {
        for (int column = first_column; column <= last_column; ++column) {
            keys.emplace_back(z, ((column % count) + count) % count, row);
        }
    }
    return keys;
}

QString GeofencePreview::tile_address(const TileKey& key) const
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

QString GeofencePreview::title_text() const
{
    return m_has_geofence ? QStringLiteral("Geocerca · %1 m").arg(static_cast<qint64>(std::nearbyint(m_radius_meters)))
                          : QStringLiteral("Vista inicial · Colombia");
}

void GeofencePreview::shutdown()
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_reload_timer->stop();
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

void GeofencePreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    schedule_reload();
}

void GeofencePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_map_buttons();
    schedule_reload();
}

void GeofencePreview::place_map_buttons()
{
    // Called while the buttons are built, before both exist.
    if (m_plus == nullptr || m_minus == nullptr) {
        return;
    }
    const int x = std::max(10, width() - m_plus->width() - 12);
    m_plus->move(x, 48);
    m_minus->move(x, 52 + m_plus->height());
}

void GeofencePreview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_drag_start = event->position();
    m_drag_center_world = world_pixel(m_center_latitude, m_center_longitude, zoom());
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void GeofencePreview::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag_start || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF moved = event->position() - *m_drag_start;
    const QPointF center = m_drag_center_world - moved;
    const auto [latitude, longitude] = world_coordinate(center.x(), center.y(), zoom());
    m_center_latitude = latitude;
    m_center_longitude = longitude;
    m_view_initialized = true;
    schedule_reload();
    update();
    event->accept();
}

void GeofencePreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_drag_start.reset();
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void GeofencePreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    const int z = zoom();
    const QPointF center = world_pixel(m_center_latitude, m_center_longitude, z);
    const QPointF point = center + event->position() - QPointF(width() / 2.0, height() / 2.0);
    const auto [latitude, longitude] = world_coordinate(point.x(), point.y(), z);
    m_view_initialized = true;
    Q_EMIT location_selected(latitude, longitude);
    event->accept();
}

void GeofencePreview::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setClipRect(bounds);
    painter.fillRect(bounds, QColor(0xE8, 0xEC, 0xEF));

    const int z = zoom();
    const int count = 1 << z;
    const QPointF center = world_pixel(m_center_latitude, m_center_longitude, z);
    const QPointF corner = center - QPointF(width() / 2.0, height() / 2.0);
    int drawn = 0;
    for (const TileKey& key : visible_tile_keys()) {
        const auto found = m_tiles.find(key);
        if (found == m_tiles.end()) {
            continue;
        }
        const int column = std::get<1>(key);
        std::vector<int> choices{column};
        if (column == 0) {
            choices.push_back(count);
        }
        if (column == count - 1) {
            choices.push_back(-1);
        }
        const int nearest = *std::min_element(choices.begin(), choices.end(), [&center](int a, int b) {
            return std::abs(a * TILE_SIZE + TILE_SIZE / 2.0 - center.x()) <
                   std::abs(b * TILE_SIZE + TILE_SIZE / 2.0 - center.x());
        });
        const QRectF target(nearest * TILE_SIZE - corner.x(), std::get<2>(key) * TILE_SIZE - corner.y(), TILE_SIZE,
                            TILE_SIZE);
        painter.drawImage(target, found->second);
        ++drawn;
    }
    if (m_has_geofence) {
        const QPointF spot = world_pixel(m_latitude, m_longitude, z) - corner;
        const double radius = std::max(4.0, m_radius_meters / metres_per_pixel(m_latitude, z));
        const QColor zone = m_enabled ? QColor(0xD9, 0x30, 0x25) : QColor(0x68, 0x75, 0x7D);
        QColor fill = zone;
        fill.setAlpha(55);
        painter.setPen(QPen(zone, 3));
        painter.setBrush(fill);
        painter.drawEllipse(spot, radius, radius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(zone);
        painter.drawEllipse(spot, 5.5, 5.5);
    }
    if (drawn == 0) {
        // In a band of its own above the attribution, drawn after the zone: the circle and its centre dot never
        // cover it.
        const QString loading = QStringLiteral("Cargando mapa…\nSi no hay Internet, la geocerca sigue funcionando.");
        const QRectF room(bounds.left() + 14, 0, bounds.width() - 28, bounds.height());
        const QRectF needed = painter.fontMetrics().boundingRect(
            room.toAlignedRect(), Qt::AlignHCenter | Qt::TextWordWrap, loading);
        const QRectF band(bounds.left() + 8, bounds.bottom() - 30 - 6 - needed.height() - 8, bounds.width() - 16,
                          needed.height() + 8);
        painter.fillRect(band, QColor(255, 255, 255, 225));
        painter.setPen(QColor(0x53, 0x63, 0x6D));
        painter.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, loading);
    }
    const QRectF title_box(bounds.left() + 8, bounds.top() + 8, bounds.width() - 16, 30);
    painter.fillRect(title_box, QColor(255, 255, 255, 220));
    painter.setPen(QColor(0x1F, 0x2D, 0x35));
    const QRectF title_room = title_box.adjusted(8, 0, -8, 0);
    painter.drawText(title_room,
                     Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(title_text(), Qt::ElideRight, static_cast<int>(title_room.width())));
    const QRectF attribution_box(bounds.left() + 8, bounds.bottom() - 30, bounds.width() - 16, 22);
    painter.fillRect(attribution_box, QColor(255, 255, 255, 225));
    painter.setPen(QColor(0x33, 0x44, 0x4D));
    painter.drawText(attribution_box.adjusted(6, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, m_options.attribution);
}

void GeofencePreview::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fit_width_to_attribution();
    }
}

void GeofencePreview::fit_width_to_attribution()
{
    // The tiles' attribution is shown whole at any zoom: the box's and the text's margins (8 and 6 each side).
    const int width = std::max(300, fontMetrics().horizontalAdvance(m_options.attribution) + 2 * (8 + 6) + 2);
    if (width != minimumWidth()) {
        setMinimumWidth(width);
    }
}

} // namespace velmora::ui
