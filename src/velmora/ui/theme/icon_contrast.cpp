#include "velmora/ui/theme/icon_contrast.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBrush>
#include <QGradient>
#include <QPalette>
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

/// The colour a brush fills with; a gradient counts as the middle of its ends, nothing as invalid.
QColor brush_colour(const QBrush& brush)
{
    if (brush.style() == Qt::NoBrush) {
        return {};
    }
    if (const QGradient* gradient = brush.gradient(); gradient != nullptr && !gradient->stops().isEmpty()) {
        const QColor first = gradient->stops().front().second;
        const QColor last = gradient->stops().back().second;
        QColor middle = mixed(first, last, 0.5);
        middle.setAlpha(std::min(first.alpha(), last.alpha()));
        return middle;
    }
    return brush.color();
}

enum class Ground
{
    NONE,   // the widget draws no ground of its own: what is behind it shows
    SOLID,  // one opaque colour
    BLENDED // translucent or shaded: the colour seen is not known from the palette alone
};

/// What ground the widget paints: it fills itself from its palette, or a stylesheet rule gives it a background. A
/// rule without one leaves the application's colour in the palette, which says nothing about what is drawn.
Ground own_ground(const QWidget& widget, const QColor& colour)
{
    if (!colour.isValid() || colour.alpha() == 0) {
        return Ground::NONE;
    }
    const bool filled = widget.autoFillBackground();
    const bool styled =
        widget.testAttribute(Qt::WA_StyledBackground) || widget.testAttribute(Qt::WA_StyleSheetTarget);
    if (!filled && !(styled && brush_colour(QApplication::palette(&widget).brush(widget.backgroundRole())) != colour)) {
        return Ground::NONE;
    }
    const QBrush brush = widget.palette().brush(widget.backgroundRole());
    return colour.alpha() == 255 && brush.gradient() == nullptr ? Ground::SOLID : Ground::BLENDED;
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

QColor readable_icon_colour(const QColor& ground, std::initializer_list<QColor> preferred, double minimum)
{
    const QColor opaque_ground = ground.toRgb();
    for (const QColor& colour : preferred) {
        if (luminance_contrast(blended_over(colour, opaque_ground), opaque_ground) >= minimum) {
            return colour;
        }
    }
    const QColor start = preferred.size() > 0 ? blended_over(*preferred.begin(), opaque_ground) : opaque_ground;
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor end =
        luminance_contrast(black, opaque_ground) >= luminance_contrast(white, opaque_ground) ? black : white;
    // The smallest share of the far end that reaches the minimum; the end itself always does (at least 4.5:1).
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 24; ++step) {
        const double share = (low + high) / 2.0;
        if (luminance_contrast(mixed(start, end, share), opaque_ground) >= minimum) {
            high = share;
        } else {
            low = share;
        }
    }
    QColor result = mixed(start, end, high);
    // Rounding a channel may land a hair under the minimum: one more step towards the end settles it.
    for (double share = high; luminance_contrast(result, opaque_ground) < minimum && share < 1.0;) {
        share = std::min(1.0, share + 0.01);
        result = mixed(start, end, share);
    }
    return result;
}

std::optional<QColor> painted_ground(const QWidget* widget)
{
    // Read as the widgets are polished now: polishing a parent here would polish every child it has, long before
    // the window's stylesheet and zoom reach them.
    for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
        const QColor colour = brush_colour(current->palette().brush(current->backgroundRole()));
        switch (own_ground(*current, colour)) {
        case Ground::SOLID:
            return colour;
        case Ground::BLENDED:
            return std::nullopt;
        case Ground::NONE:
            break;
        }
        if (current->isWindow()) {
            break;
        }
    }
    return std::nullopt;
}

} // namespace velmora::ui
