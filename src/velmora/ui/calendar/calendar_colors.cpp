/*
 * Colour arithmetic on plain values, with no state kept between calls. Brightness is judged in two
 * ways: is_light_colour weighs the raw 0 to 255 channels against a threshold, while
 * readable_text_on compares contrast ratios built from linearised luminance. Computed channels and
 * alpha go through the same half-to-even rounding.
 */
#include "velmora/ui/calendar/calendar_colors.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::ui {

namespace {

int round_even(double value)
{
    // nearbyint rounds halves to the even neighbour under the default rounding mode.
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

bool is_light_colour(const QColor& colour)
{
    // Pure green reaches only about 150 and is not light; pure yellow reaches about 226 and is.
    return 0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue() >= 160.0;
}

QColor blend_colours(const QColor& primary, const QColor& secondary, double ratio)
{
    // A ratio of 0 gives the primary and 1 the secondary; channels 10 and 15 at 0.5 make 12.5,
    // which rounds to 12.
    const double r = std::clamp(ratio, 0.0, 1.0);
    const auto mix = [r](int a, int b) {
        return std::clamp(round_even(a * (1.0 - r) + b * r), 0, 255);
    };
    return QColor(mix(primary.red(), secondary.red()),
                  mix(primary.green(), secondary.green()),
                  mix(primary.blue(), secondary.blue()));
}

namespace {

double luminance(const QColor& colour)
{
    // Undoes the sRGB gamma, so the weighted sum runs from 0 for black to 1 for white.
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // The lighter colour goes on top whatever the argument order, so the ratio runs from 1 to 21;
    // the 0.05 keeps the divisor above zero for black.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

} // namespace

QColor readable_text_on(const QColor& surface)
{
    const QColor dark(QStringLiteral("#0f172a"));
    const QColor light(Qt::white);
    // A tie goes to the dark text.
    return contrast(dark, surface) >= contrast(light, surface) ? dark : light;
}

QString rgba_text(const QColor& colour, double opacity)
{
    const int alpha = std::clamp(round_even(opacity * 255.0), 0, 255);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

QColor mean_colour(const QStringList& colours)
{
    std::vector<QColor> valid;
    for (const QString& text : colours) {
        const QColor colour = QColor::fromString(text.trimmed());
        if (!text.trimmed().isEmpty() && colour.isValid()) {
            valid.push_back(colour);
        }
    }
    // Returning here also keeps the division below from having a count of zero.
    if (valid.empty()) {
        return QColor(QString::fromLatin1(kFallbackSegmentColour));
    }
    double red = 0;
    double green = 0;
    double blue = 0;
    for (const QColor& colour : valid) {
        // Repeated colours weigh in each time. Black and white average to 127.5, which rounds to
        // 128.
        red += colour.red();
        green += colour.green();
        blue += colour.blue();
    }
    const auto count = static_cast<double>(valid.size());
    return QColor(round_even(red / count), round_even(green / count), round_even(blue / count));
}

} // namespace velmora::ui
