#include "velmora/ui/foundation/app_style.h"

#include <QCoreApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace velmora::ui {
namespace {

// The interface zoom the theme publishes on the application ("interfaceZoom", percent), read when a size is asked
// for, so what the style sizes follows a zoom changed while the program runs.
double zoom_factor()
{
    const QCoreApplication* application = QCoreApplication::instance();
    const int percent = application != nullptr ? application->property(kInterfaceZoomProperty).toInt() : 0;
    return percent > 0 ? percent / 100.0 : 1.0;
}

int zoomed(int pixels)
{
    return pixels > 0 ? std::max(1, static_cast<int>(std::lround(pixels * zoom_factor()))) : pixels;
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
        const double factor = zoom_factor();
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

QStyle* make_app_style(QStyle* base)
{
    return new AppStyle(base);
}

} // namespace velmora::ui
