/*
 * Draws one frame of the map from what the view and the tile store already hold; it requests
 * nothing itself. The constructor takes the zoom and the top-left corner from the view once, and
 * tiles and circle are both placed by subtracting that corner from world pixels, so they stay
 * aligned. Later layers cover earlier ones: ground, tiles, circle, then the text bands. The number
 * of tiles drawn decides whether the loading note appears.
 */
#include "velmora/ui/kiosk/geofence_map_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QPainter>

#include "velmora/ui/kiosk/geofence_map_tiles.h"
#include "velmora/ui/kiosk/geofence_map_view.h"

namespace velmora::ui {
namespace {

// A pixel covers less ground away from the equator and half as much with each zoom step: at
// latitude 60 and zoom 1 it is a quarter of GROUND_RESOLUTION. The floor of 0.05 on the cosine
// keeps the result above zero near the poles, since draw_zone divides by it.
double metres_per_pixel(double latitude, int zoom)
{
    return GeofenceMapView::GROUND_RESOLUTION * std::max(std::cos(latitude * std::numbers::pi / 180.0), 0.05) /
           std::ldexp(1.0, zoom);
}

} // namespace

// The painter, view and tiles are kept as references and must outlive this object.
GeofenceMapPainter::GeofenceMapPainter(QPainter& painter,
                                       const GeofenceMapView& view,
                                       const GeofenceMapTiles& tiles,
                                       QSize size)
    : m_painter(painter)
    , m_view(view)
    , m_tiles(tiles)
    , m_size(size)
    , m_zoom(view.zoom(size))
    , m_corner(view.corner(size))
    , m_bounds(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1))
{}

void GeofenceMapPainter::paint(const QString& attribution)
{
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setClipRect(m_bounds);
    m_painter.fillRect(m_bounds, QColor(0xE8, 0xEC, 0xEF));
    const int drawn = draw_tiles();
    if (m_view.has_geofence()) {
        draw_zone();
    }
    // One drawn tile is enough to leave the note out, even while others are still missing.
    if (drawn == 0) {
        draw_loading_note();
    }
    draw_title();
    draw_attribution(attribution);
}

int GeofenceMapPainter::draw_tiles()
{
    constexpr int kSide = kMapTileSize;
    const int count = 1 << m_zoom;
    const double center_x =
        GeofenceMapView::world_pixel(m_view.center_latitude(), m_view.center_longitude(), m_zoom).x();
    int drawn = 0;
    for (const MapTileKey& key : m_view.visible_tile_keys(m_size)) {
        const QImage* image = m_tiles.tile(key);
        if (image == nullptr) {
            continue;
        }
        const int column = std::get<1>(key);
        std::vector<int> choices{column};
        // An edge column may also be drawn one world width away. With 256-pixel tiles at zoom 2
        // and the centre at x 1000, column 0 has its middle at 128 or, as column 4, at 1152; the
        // second is nearer and is used. At zoom 0 the single column is both edges and has three
        // choices.
        if (column == 0) {
            choices.push_back(count);
        }
        if (column == count - 1) {
            choices.push_back(-1);
        }
        const int nearest = *std::min_element(choices.begin(), choices.end(), [center_x](int a, int b) {
            return std::abs(a * kSide + kSide / 2.0 - center_x) < std::abs(b * kSide + kSide / 2.0 - center_x);
        });
        const QRectF target(
            nearest * kSide - m_corner.x(), std::get<2>(key) * kSide - m_corner.y(), kSide, kSide);
        // A tile of another size is scaled into the square; one of the tile size is drawn pixel for pixel.
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, image->size() != QSize(kSide, kSide));
        m_painter.drawImage(target, *image);
        ++drawn;
    }
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    return drawn;
}

void GeofenceMapPainter::draw_zone()
{
    const QPointF spot = GeofenceMapView::world_pixel(m_view.latitude(), m_view.longitude(), m_zoom) - m_corner;
    // Metres become pixels at the geofence's own latitude, not the view centre's. At the minimum
    // of 4 the 3-pixel outline reaches 5.5 pixels, the size of the centre dot, so a tiny zone
    // still shows as a dot.
    const double radius = std::max(4.0, m_view.radius_meters() / metres_per_pixel(m_view.latitude(), m_zoom));
    const QColor zone = m_view.enabled() ? QColor(0xD9, 0x30, 0x25) : QColor(0x68, 0x75, 0x7D);
    QColor fill = zone;
    fill.setAlpha(55);
    m_painter.setPen(QPen(zone, 3));
    m_painter.setBrush(fill);
    m_painter.drawEllipse(spot, radius, radius);
    m_painter.setPen(Qt::NoPen);
    m_painter.setBrush(zone);
    m_painter.drawEllipse(spot, 5.5, 5.5);
}

void GeofenceMapPainter::draw_loading_note()
{
    // In a band of its own above the attribution, drawn after the zone: the circle and its centre dot never cover it.
    const QString loading = QStringLiteral("Cargando mapa…\nSi no hay Internet, la geocerca sigue funcionando.");
    // The 28 pixels are the band's margins (16) plus its text insets (12), so the text is measured
    // at the width it is drawn in and wraps the same way.
    const QRectF room(m_bounds.left() + 14, 0, m_bounds.width() - 28, m_bounds.height());
    const QRectF needed =
        m_painter.fontMetrics().boundingRect(room.toAlignedRect(), Qt::AlignHCenter | Qt::TextWordWrap, loading);
    // The attribution starts 30 pixels above the bottom, and 6 more are left as a gap. Text 32
    // pixels high gives a band from 76 to 36 pixels above the bottom.
    const QRectF band(m_bounds.left() + 8,
                      m_bounds.bottom() - 30 - 6 - needed.height() - 8,
                      m_bounds.width() - 16,
                      needed.height() + 8);
    m_painter.fillRect(band, QColor(255, 255, 255, 225));
    m_painter.setPen(QColor(0x53, 0x63, 0x6D));
    m_painter.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, loading);
}

void GeofenceMapPainter::draw_title()
{
    const QRectF box(m_bounds.left() + 8, m_bounds.top() + 8, m_bounds.width() - 16, 30);
    m_painter.fillRect(box, QColor(255, 255, 255, 220));
    m_painter.setPen(QColor(0x1F, 0x2D, 0x35));
    const QRectF room = box.adjusted(8, 0, -8, 0);
    m_painter.drawText(
        room,
        Qt::AlignLeft | Qt::AlignVCenter,
        m_painter.fontMetrics().elidedText(m_view.title_text(), Qt::ElideRight, static_cast<int>(room.width())));
}

void GeofenceMapPainter::draw_attribution(const QString& attribution)
{
    const QRectF box(m_bounds.left() + 8, m_bounds.bottom() - 30, m_bounds.width() - 16, 22);
    m_painter.fillRect(box, QColor(255, 255, 255, 225));
    m_painter.setPen(QColor(0x33, 0x44, 0x4D));
    m_painter.drawText(box.adjusted(6, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, attribution);
}

} // namespace velmora::ui
