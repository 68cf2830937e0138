#include "velmora/ui/theme/icon_contrast.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBrush>
#include <QGradient>
#include <QLineF>
#include <QPalette>
#include <QRectF>
#include <QWidget>

namespace velmora::ui {
namespace {

double relative_luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share)
{
    const auto channel = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return {channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue())};
}

/// The least contrast `colour` keeps over any of the grounds, painted at its own alpha.
double least_contrast(const QColor& colour, const std::vector<QColor>& grounds)
{
    double least = 21.0;
    for (const QColor& ground : grounds) {
        least = std::min(least, luminance_contrast(blended_over(colour, ground), ground));
    }
    return least;
}

void add_distinct(std::vector<QColor>& colours, const QColor& colour)
{
    if (std::find(colours.begin(), colours.end(), colour) == colours.end()) {
        colours.push_back(colour);
    }
}

/// The gradient's colour at `position`, its alpha included.
QColor colour_at(const QGradientStops& stops, double position)
{
    if (position <= stops.front().first) {
        return stops.front().second;
    }
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (position <= stops[i].first) {
            const auto& [from_at, from] = stops[i - 1];
            const auto& [to_at, to] = stops[i];
            const double share = to_at > from_at ? (position - from_at) / (to_at - from_at) : 1.0;
            QColor colour = mixed(from.toRgb(), to.toRgb(), share);
            colour.setAlpha(static_cast<int>(std::lround(from.alpha() + (to.alpha() - from.alpha()) * share)));
            return colour;
        }
    }
    return stops.back().second;
}

/// The span of positions a padded linear or centred radial gradient takes over `area` (in the gradient's own
/// coordinates); nothing for the shapes whose span is not worked out here.
std::optional<std::pair<double, double>> gradient_span(const QGradient& gradient, const QRectF& area)
{
    if (gradient.spread() != QGradient::PadSpread) {
        return std::nullopt;
    }
    const QPointF corners[] = {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()};
    const auto clamp = [](double value) {
        return std::clamp(value, 0.0, 1.0);
    };
    if (gradient.type() == QGradient::LinearGradient) {
        const auto& linear = static_cast<const QLinearGradient&>(gradient);
        const QPointF along = linear.finalStop() - linear.start();
        const double length = QPointF::dotProduct(along, along);
        if (length <= 0.0) {
            return std::nullopt;
        }
        double low = 1.0;
        double high = 0.0;
        for (const QPointF& corner : corners) {
            const double at = clamp(QPointF::dotProduct(corner - linear.start(), along) / length);
            low = std::min(low, at);
            high = std::max(high, at);
        }
        return std::pair{low, high};
    }
    if (gradient.type() == QGradient::RadialGradient) {
        const auto& radial = static_cast<const QRadialGradient&>(gradient);
        if (radial.focalPoint() != radial.center() || radial.radius() <= 0.0 || radial.focalRadius() > 0.0) {
            return std::nullopt;
        }
        const QPointF centre = radial.center();
        const QPointF nearest(std::clamp(centre.x(), area.left(), area.right()),
                              std::clamp(centre.y(), area.top(), area.bottom()));
        double high = 0.0;
        for (const QPointF& corner : corners) {
            high = std::max(high, clamp(QLineF(centre, corner).length() / radial.radius()));
        }
        return std::pair{clamp(QLineF(centre, nearest).length() / radial.radius()), high};
    }
    return std::nullopt;
}

/// The colours a gradient painted on `painter` takes over `widget`: those of the stretch the widget covers once both
/// are laid out and shown, every stop before or where the shape's stretch is not worked out.
std::vector<QColor> gradient_colours(const QGradient& gradient, const QWidget& painter, const QWidget& widget)
{
    const QGradientStops stops = gradient.stops();
    std::vector<QColor> colours;
    std::optional<std::pair<double, double>> span;
    if (painter.isVisible() && widget.isVisible() && !painter.size().isEmpty()) {
        QRectF area(QPointF(widget.mapTo(&painter, QPoint(0, 0))), QSizeF(widget.size()));
        if (gradient.coordinateMode() == QGradient::ObjectBoundingMode ||
            gradient.coordinateMode() == QGradient::StretchToDeviceMode) {
            area = QRectF(area.x() / painter.width(),
                          area.y() / painter.height(),
                          area.width() / painter.width(),
                          area.height() / painter.height());
        }
        if (gradient.coordinateMode() != QGradient::ObjectMode) {
            span = gradient_span(gradient, area);
        }
    }
    if (!span) {
        for (const auto& stop : stops) {
            add_distinct(colours, stop.second.toRgb());
        }
        return colours;
    }
    add_distinct(colours, colour_at(stops, span->first).toRgb());
    add_distinct(colours, colour_at(stops, span->second).toRgb());
    for (const auto& stop : stops) {
        if (stop.first > span->first && stop.first < span->second) {
            add_distinct(colours, stop.second.toRgb());
        }
    }
    return colours;
}

/// The colours the widget paints its own ground in, as seen over `seen` (the widget the icon is on); empty when it
/// paints none: it neither fills itself from its palette nor has a stylesheet rule give it a background. A rule
/// without one leaves the application's brush in the palette, which says nothing about what is drawn.
std::vector<QColor> own_ground(const QWidget& widget, const QWidget& seen)
{
    const QBrush brush = widget.palette().brush(QPalette::Active, widget.backgroundRole());
    if (brush.style() == Qt::NoBrush) {
        return {};
    }
    const bool filled = widget.autoFillBackground();
    const bool styled =
        widget.testAttribute(Qt::WA_StyledBackground) || widget.testAttribute(Qt::WA_StyleSheetTarget);
    if (!filled &&
        !(styled && QApplication::palette(&widget).brush(QPalette::Active, widget.backgroundRole()) != brush)) {
        return {};
    }
    const QGradient* gradient = brush.gradient();
    std::vector<QColor> colours = gradient != nullptr && !gradient->stops().isEmpty()
                                      ? gradient_colours(*gradient, widget, seen)
                                      : std::vector<QColor>{brush.color().toRgb()};
    const bool invisible =
        std::all_of(colours.begin(), colours.end(), [](const QColor& colour) { return colour.alpha() == 0; });
    return invisible ? std::vector<QColor>{} : colours;
}

/// Whether a stylesheet that reaches the widget has not been applied to it yet.
bool awaits_stylesheet(const QWidget& widget)
{
    if (widget.testAttribute(Qt::WA_WState_Polished)) {
        return false;
    }
    if (const auto* application = qobject_cast<const QApplication*>(QCoreApplication::instance());
        application != nullptr && !application->styleSheet().isEmpty()) {
        return true;
    }
    for (const QWidget* current = &widget; current != nullptr; current = current->parentWidget()) {
        if (!current->styleSheet().isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace

double luminance_contrast(const QColor& first, const QColor& second)
{
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor blended_over(const QColor& colour, const QColor& ground)
{
    return mixed(ground.toRgb(), colour.toRgb(), colour.alphaF());
}

QColor readable_icon_colour(const std::vector<QColor>& grounds, std::initializer_list<QColor> preferred, double minimum)
{
    if (grounds.empty()) {
        return preferred.size() > 0 ? *preferred.begin() : QColor();
    }
    std::vector<QColor> opaque;
    for (const QColor& ground : grounds) {
        opaque.push_back(ground.toRgb());
    }
    for (const QColor& colour : preferred) {
        if (least_contrast(colour, opaque) >= minimum) {
            return colour;
        }
    }
    // Moved from how the first colour looks on the ground it reads worst on.
    const QColor first = preferred.size() > 0 ? *preferred.begin() : opaque.front();
    const QColor worst = *std::min_element(opaque.begin(), opaque.end(), [&first](const QColor& a, const QColor& b) {
        return luminance_contrast(blended_over(first, a), a) < luminance_contrast(blended_over(first, b), b);
    });
    const QColor start = blended_over(first, worst);
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor end = least_contrast(black, opaque) >= least_contrast(white, opaque) ? black : white;
    if (least_contrast(end, opaque) < minimum) {
        return end; // grounds both light and dark: the end that reads best on all of them
    }
    // A share of the far end that reaches the minimum, the smallest one where the grounds lie on one side.
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 24; ++step) {
        const double share = (low + high) / 2.0;
        if (least_contrast(mixed(start, end, share), opaque) >= minimum) {
            high = share;
        } else {
            low = share;
        }
    }
    QColor result = mixed(start, end, high);
    // Rounding a channel may land a hair under the minimum: one more step towards the end settles it.
    for (double share = high; least_contrast(result, opaque) < minimum && share < 1.0;) {
        share = std::min(1.0, share + 0.01);
        result = mixed(start, end, share);
    }
    return result;
}

QColor readable_icon_colour(const QColor& ground, std::initializer_list<QColor> preferred, double minimum)
{
    return readable_icon_colour(std::vector<QColor>{ground}, preferred, minimum);
}

std::vector<QColor> painted_grounds(const QWidget* widget)
{
    // Read as the widgets are polished now: polishing a parent here would polish every child it has, long before
    // the window's stylesheet and zoom reach them.
    std::vector<std::vector<QColor>> faces; // the translucent faces met, nearest first
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        // A widget the style has not polished yet may still take a ground from a stylesheet rule: what it will
        // paint, and so everything under it, is not known yet.
        if (current != widget && awaits_stylesheet(*current)) {
            return {};
        }
        std::vector<QColor> face = own_ground(*current, *widget);
        if (!face.empty()) {
            const bool opaque =
                std::all_of(face.begin(), face.end(), [](const QColor& colour) { return colour.alpha() == 255; });
            if (opaque) {
                std::vector<QColor> grounds = std::move(face);
                for (auto layer = faces.rbegin(); layer != faces.rend(); ++layer) {
                    std::vector<QColor> seen;
                    for (const QColor& colour : *layer) {
                        for (const QColor& under : grounds) {
                            add_distinct(seen, blended_over(colour, under));
                        }
                    }
                    grounds = std::move(seen);
                }
                return grounds;
            }
            faces.push_back(std::move(face));
        }
        if (current->isWindow()) {
            break;
        }
    }
    return {};
}

std::optional<QColor> painted_ground(const QWidget* widget)
{
    const std::vector<QColor> grounds = painted_grounds(widget);
    return grounds.size() == 1 ? std::optional<QColor>(grounds.front()) : std::nullopt;
}

} // namespace velmora::ui
