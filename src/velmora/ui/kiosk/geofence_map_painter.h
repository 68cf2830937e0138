#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace velmora::ui {

class GeofenceMapTiles;
class GeofenceMapView;

/// One picture of the geofence map: the ground, the tiles in sight (a column at the world's edge drawn on the side
/// nearer the view's centre), the circle in red or, when disabled, grey, the loading note in its own band above the
/// attribution when no tile is drawn, the title and the attribution.
class GeofenceMapPainter
{
public:
    GeofenceMapPainter(QPainter& painter, const GeofenceMapView& view, const GeofenceMapTiles& tiles, QSize size);

    void paint(const QString& attribution);

private:
    /// The count of tiles drawn.
    int draw_tiles();
    void draw_zone();
    void draw_loading_note();
    void draw_title();
    void draw_attribution(const QString& attribution);

    QPainter& m_painter;
    const GeofenceMapView& m_view;
    const GeofenceMapTiles& m_tiles;
    QSize m_size;
    int m_zoom;
    QPointF m_corner;
    /// The widget's rectangle inset by one pixel.
    QRectF m_bounds;
};

} // namespace velmora::ui
