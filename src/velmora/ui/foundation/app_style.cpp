#include "velmora/ui/foundation/app_style.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QVariant>

namespace velmora::ui {

// Read when a size is asked for, so what the style sizes follows a zoom changed while the program runs.
double published_zoom_factor()
{
    const QCoreApplication* application = QCoreApplication::instance();
    const int percent = application != nullptr ? application->property(kInterfaceZoomProperty).toInt() : 0;
    return percent > 0 ? percent / 100.0 : 1.0;
}

namespace {

int zoomed(int pixels)
{
    return pixels > 0 ? std::max(1, static_cast<int>(std::lround(pixels * published_zoom_factor()))) : pixels;
}

// A picture that the base keeps at a few raster sizes only (a message box's icon: 32 pixels without an icon theme; the
// computer's: 16) grows past its largest raster instead of stopping there. `WithZoom`: drawn at the size the base gives
// for the unzoomed request, scaled by the zoom, so it looks at 100 % as the base style draws it. `ToAskedSize`: drawn
// at the size asked for, as a picture the base holds at that size would be.
class GrowingIconEngine final : public QIconEngine
{
public:
    enum class Grows
    {
        WithZoom,
        ToAskedSize,
    };

    GrowingIconEngine(QIcon source, Grows grows)
        : m_source(std::move(source))
        , m_grows(grows)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap picture = pixmap(rect.size(), mode, state);
        QRect placed(QPoint(), picture.deviceIndependentSize().toSize());
        placed.moveCenter(rect.center());
        painter->drawPixmap(placed, picture);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (m_grows == Grows::ToAskedSize) {
            const QSize held = m_source.actualSize(size, mode, state);
            const bool fills = held.width() >= size.width() || held.height() >= size.height();
            return held.isEmpty() || fills ? held : held.scaled(size, Qt::KeepAspectRatio);
        }
        const double factor = published_zoom_factor();
        const QSize unzoomed(static_cast<int>(size.width() / factor), static_cast<int>(size.height() / factor));
        const QSize held = m_source.actualSize(unzoomed, mode, state);
        return QSize(zoomed(held.width()), zoomed(held.height())).boundedTo(size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize wanted = actualSize(size, mode, state);
        QSize largest = m_source.actualSize(wanted, mode, state);
        if (largest.width() >= wanted.width() && largest.height() >= wanted.height()) {
            return m_source.pixmap(wanted, mode, state);
        }
        for (const QSize& available : m_source.availableSizes(mode, state)) {
            largest = largest.expandedTo(available);
        }
        return m_source.pixmap(largest, mode, state).scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QIconEngine* clone() const override
    {
        return new GrowingIconEngine(m_source, m_grows);
    }

private:
    QIcon m_source;
    Grows m_grows;
};

QIcon growing(QIcon icon, GrowingIconEngine::Grows grows)
{
    return icon.isNull() ? icon : QIcon(new GrowingIconEngine(std::move(icon), grows));
}

class AppStyle final : public QProxyStyle
{
public:
    explicit AppStyle(QStyle* base)
        : QProxyStyle(base)
    {}

    int styleHint(StyleHint hint,
                  const QStyleOption* option,
                  const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        QIcon base = QProxyStyle::standardIcon(icon, option, widget);
        switch (icon) {
        case SP_MessageBoxInformation:
        case SP_MessageBoxWarning:
        case SP_MessageBoxCritical:
        case SP_MessageBoxQuestion:
            return growing(std::move(base), GrowingIconEngine::Grows::WithZoom);
        default:
            return base;
        }
    }

    // The sizes the base style holds for pictures it draws grow with the text.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_MessageBoxIconSize:
        case PM_HeaderMarkSize:
            return zoomed(base);
        default:
            return base;
        }
    }

    // The base style draws a table's sort arrow at a fixed size: it is drawn scaled about its place instead.
    void drawPrimitive(PrimitiveElement element,
                       const QStyleOption* option,
                       QPainter* painter,
                       const QWidget* widget) const override
    {
        const double factor = published_zoom_factor();
        if (element != PE_IndicatorHeaderArrow || painter == nullptr || option == nullptr || factor <= 1.0) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (header == nullptr) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        QStyleOptionHeader smaller = *header;
        const QPointF centre = QRectF(header->rect).center();
        QRectF inner(QPointF(), QSizeF(header->rect.size()) / factor);
        inner.moveCenter(centre);
        smaller.rect = inner.toAlignedRect();
        painter->save();
        painter->translate(centre);
        painter->scale(factor, factor);
        painter->translate(-centre);
        QProxyStyle::drawPrimitive(element, &smaller, painter, widget);
        painter->restore();
    }
};

} // namespace

QIcon grown_to_asked_size(QIcon icon)
{
    return growing(std::move(icon), GrowingIconEngine::Grows::ToAskedSize);
}

QStyle* make_app_style(QStyle* base)
{
    return new AppStyle(base);
}

} // namespace velmora::ui
