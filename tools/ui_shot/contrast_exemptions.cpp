#include "contrast_exemptions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <QWidget>

#include "layout_check.h"

namespace velmora::ui_shot {
namespace {

// Text colours chosen on purpose for these widgets, exempt from the contrast rule.
const std::array<QColor, 1> kSpecifiedTextColours{
    QColor(0x7f, 0x8b, 0xa3), // a voided marking's cells
};

// How far a measured channel may sit from the exact blend: the painter rounds each channel once.
constexpr int kBlendSlack = 2;

/// True when `measured` can be `colour` painted at its own alpha over some backdrop: each channel lies between the
/// colour blended over black and over white (an opaque colour matches only itself).
bool painted_in(const QColor& colour, const QColor& measured)
{
    const double alpha = colour.alphaF();
    const auto fits = [alpha](int specified, int seen) {
        const double over_black = specified * alpha;
        const double over_white = over_black + 255.0 * (1.0 - alpha);
        return seen >= over_black - kBlendSlack && seen <= over_white + kBlendSlack;
    };
    return fits(colour.red(), measured.red()) && fits(colour.green(), measured.green()) &&
           fits(colour.blue(), measured.blue());
}

// Text and background pairs that a row carries on purpose (an inactive employee or schedule), exempt while the row
// is not selected; selected, it must read like any other row.
const std::array<std::pair<QColor, QColor>, 2> kSpecifiedRowColours{{
    {QColor(0x7a, 0x85, 0x8f), QColor(0xed, 0xf1, 0xf5)},
    {QColor(0x9a, 0xab, 0xc2), QColor(0x24, 0x34, 0x4d)},
}};

// Status texts painted in a fixed colour pair whose contrast is below the rule by design. Exempt only where the
// pair's exact background is the cell's and the glyphs reach their full colour, so a faded or cut text still counts.
const std::array<std::pair<QColor, QColor>, 6> kSpecifiedPillColours{{
    {QColor(0x64, 0x74, 0x8b), QColor(0xf0, 0xf3, 0xf7)}, // the dashboard's "Sin iniciar" pill
    {QColor(0xc8, 0x52, 0x00), QColor(0xff, 0xf0, 0xe5)}, // its "Almuerzo" pill
    {QColor(0xef, 0x33, 0x40), QColor(0x0f, 0x1d, 0x33)}, // a check-out's red in the dark latest-markings card
    // The marking types' own colours in the light latest-markings card: they name the type there.
    {QColor(0xef, 0x33, 0x40), QColor(0xff, 0xff, 0xff)},
    {QColor(0xf2, 0x8c, 0x00), QColor(0xff, 0xff, 0xff)},
    {QColor(0x09, 0xae, 0x70), QColor(0xff, 0xff, 0xff)},
}};

double relative_luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

double contrast_ratio(const QColor& first, const QColor& second)
{
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool specified_text_colour(const QColor& colour)
{
    return std::find(kSpecifiedTextColours.begin(), kSpecifiedTextColours.end(), colour) !=
           kSpecifiedTextColours.end();
}

bool specified_row_colours(const QColor& text, const QColor& background)
{
    return std::find(kSpecifiedRowColours.begin(), kSpecifiedRowColours.end(), std::pair(text, background)) !=
           kSpecifiedRowColours.end();
}

/// The colours of `specifiedCellColours` that apply to a widget's whole area ("#AARRGGBB" or "#RRGGBB"), or with a
/// "row,column:" prefix to one cell of a view only.
bool listed_colour_matches(const QWidget& widget, const QString& cell, const QColor& measured)
{
    for (const QString& entry : widget.property("specifiedCellColours").toStringList()) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if ((colon < 0) != cell.isEmpty() || (colon >= 0 && entry.left(colon) != cell)) {
            continue;
        }
        const QColor colour = QColor::fromString(colon < 0 ? entry : entry.mid(colon + 1));
        if (colour.isValid() && painted_in(colour, measured)) {
            return true;
        }
    }
    return false;
}

/// True when `measured` is a status colour (at the alpha it is painted with) that the widget or one of its
/// ancestors below the window lists in its `specifiedCellColours` property: the fixed colours the widget paints its
/// texts over on purpose, whatever their contrast.
bool on_specified_colour(const QWidget& widget, const QColor& measured)
{
    for (const QWidget* current = &widget; current != nullptr; current = current->parentWidget()) {
        if (listed_colour_matches(*current, {}, measured)) {
            return true;
        }
        if (current->isWindow()) {
            break;
        }
    }
    return false;
}

bool specified_pill_text(const QColor& background, double best)
{
    return std::any_of(kSpecifiedPillColours.begin(), kSpecifiedPillColours.end(), [&](const auto& pill) {
        return background == pill.second && best >= contrast_ratio(pill.first, pill.second) - 0.01;
    });
}

} // namespace velmora::ui_shot
