/*
 * Finds texts that a widget paints and then covers with a shape of its own. The widget is rendered
 * into a device that has no pixels: its engine turns texts, paths, polygons, rectangles and
 * ellipses into items, in the order of painting and in device coordinates. A second pass then
 * compares every text with the items after it, since only later painting can cover earlier
 * painting. The list's order is all the depth information there is, so nothing may sort it.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextItem>
#include <QWidget>

#include "layout_marks.h"

namespace velmora::ui_shot {
namespace {

/// What one paint event drew, in order: texts with their boxes, shapes with the area they cover.
struct PaintedItem
{
    // Tells which fields are filled: words and box for a text, area alone for a shape.
    bool text = false;
    QString words;
    QRectF box;
    QPainterPath area;
};

// Claims every engine feature, so QPainter hands its calls over as they are, and takes the
// transform from the painter's current state whenever an item is added.
class RecordingEngine final : public QPaintEngine
{
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {}

    std::vector<PaintedItem> items;

    bool begin(QPaintDevice*) override
    {
        return true;
    }
    bool end() override
    {
        return true;
    }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override
    {
        return QPaintEngine::User;
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        if (item.width() <= 0 || item.text().trimmed().isEmpty()) {
            return;
        }
        // The point is the baseline's start, so the box begins an ascent higher: at y 20 with
        // ascent 12 and descent 4 it spans 8 to 24.
        const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        items.push_back({true, item.text(), state->transform().mapRect(box), {}});
    }
    void drawPath(const QPainterPath& path) override
    {
        add_shape(path);
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        if (mode != PolylineMode) {
            path.closeSubpath();
        }
        // A polyline has no inside, so a brush still set on the painter must not count as a fill.
        add_shape(path, mode == PolylineMode);
    }
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            path.addRect(rects[i]);
            add_shape(path);
        }
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            QPainterPath path;
            path.addRect(QRectF(rects[i]));
            add_shape(path);
        }
    }
    void drawEllipse(const QRectF& rect) override
    {
        QPainterPath path;
        path.addEllipse(rect);
        add_shape(path);
    }
    // Pixmaps and images leave no item, so they don't count as cover.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}

private:
    /// The pixels a shape covers: its inside when filled, and its outline at the pen's width when stroked.
    void add_shape(const QPainterPath& path, bool line_only = false)
    {
        QPainterPath area;
        const QBrush brush = state->brush();
        if (!line_only && brush.style() != Qt::NoBrush && brush.color().alpha() > 0) {
            area = path;
        }
        const QPen pen = state->pen();
        if (pen.style() != Qt::NoPen && pen.color().alpha() > 0) {
            QPainterPathStroker stroker;
            // A pen of width 0 is cosmetic and still draws one pixel, hence the lower bound.
            stroker.setWidth(std::max(1.0, pen.widthF()));
            area = area.united(stroker.createStroke(path));
        }
        // No fill and no visible stroke leave the area empty, and the shape is dropped.
        if (!area.isEmpty()) {
            items.push_back({false, {}, {}, state->transform().map(area)});
        }
    }
};

class RecordingDevice final : public QPaintDevice
{
public:
    explicit RecordingDevice(const QWidget& widget)
        : m_size(widget.size())
        , m_dpi_x(widget.logicalDpiX())
        , m_dpi_y(widget.logicalDpiY())
    {}
    QPaintEngine* paintEngine() const override
    {
        return &m_engine;
    }
    RecordingEngine& engine()
    {
        return m_engine;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_dpi_x;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_dpi_y;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        case PdmWidthMM:
            // 254 over 10 is 25.4 mm an inch in whole numbers: 960 pixels at 96 dpi give 254 mm.
            return m_size.width() * 254 / (10 * m_dpi_x);
        case PdmHeightMM:
            return m_size.height() * 254 / (10 * m_dpi_y);
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    int m_dpi_x;
    int m_dpi_y;
    // Mutable because paintEngine() is const but hands out a pointer the painter writes through.
    mutable RecordingEngine m_engine;
};

} // namespace

QStringList painted_overlaps(QWidget& widget)
{
    RecordingDevice device(widget);
    // With no render flags the children and the window background stay out, so the list holds the
    // widget's own painting alone.
    widget.render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    const std::vector<PaintedItem>& items = device.engine().items;
    QStringList overlaps;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].text) {
            continue;
        }
        // Anti-aliased glyph edges may touch a neighbour by a pixel.
        const QRectF box = items[i].box.adjusted(1, 1, -1, -1);
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            // Lines of the text itself (a shortcut's underline) are a pixel or two thick.
            const QRectF bounds = items[j].area.boundingRect();
            if (!items[j].text && std::min(bounds.width(), bounds.height()) > 2.5 && items[j].area.intersects(box)) {
                overlaps << items[i].words.simplified();
                break;
            }
        }
    }
    // A text reported from two places is listed once.
    overlaps.removeDuplicates();
    return overlaps;
}

} // namespace velmora::ui_shot
