/*
 * Builds the stylesheet text that paints the cards, panels and tables of the three premium
 * profiles, mostly with radial gradients whose softness follows one blend distance. The distance
 * is clamped and turned into a factor and three gradient stops, the profile picks a palette, and
 * the rule builders combine both into text. Nothing is kept between calls; the palettes are
 * constant. Rule order matters where selectors weigh the same, because the later one wins.
 */
#include "velmora/ui/theme/premium_blend.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QStringList>

#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

// A radial fill: the core colour holds at the centre and the outer one is reached at the rim, each
// with its own opacity from 0 to 1.
struct Surface
{
    Rgb core;
    Rgb outer;
    double core_alpha = 0.0;
    double outer_alpha = 0.0;
};

// An opacity that equals `base` at factor 1 and `base + span` at factor 0.
struct AlphaRamp
{
    double base = 0.0;
    double span = 0.0;
};

// The palettes below fill these members by position, so a member added or moved here must be added
// or moved in each of them.
struct Palette
{
    Surface header;
    Surface time;
    Surface metric;
    Surface primary_metric;
    Surface neutral_metric;
    Surface active_metric;
    Surface alert_metric;
    Surface alerts_panel;
    Surface dismissed_panel;
    Surface alert_card;
    Surface critical_alert;
    Surface panel;
    Surface table;
    Rgb grid;
    AlphaRamp alternate;
    AlphaRamp selection;
    AlphaRamp item;
    AlphaRamp item_border;
    // Opaque: every item carries a translucent background of its own, so a selected row needs one that covers it.
    Rgb selected;
    Rgb selected_text;
};

// clang-format off
const Palette kPremiumDark{
    {{24, 40, 72}, {16, 28, 52}, 0.70, 0.16},
    {{27, 46, 80}, {17, 31, 57}, 0.76, 0.16},
    {{34, 56, 94}, {22, 40, 70}, 0.80, 0.18},
    {{57, 96, 159}, {30, 54, 90}, 0.82, 0.18},
    {{46, 68, 104}, {26, 43, 73}, 0.78, 0.18},
    {{45, 128, 108}, {27, 93, 80}, 0.82, 0.18},
    {{120, 48, 65}, {72, 28, 40}, 0.82, 0.18},
    {{45, 52, 90}, {25, 36, 66}, 0.68, 0.16},
    {{39, 50, 86}, {24, 35, 62}, 0.64, 0.14},
    {{40, 56, 92}, {24, 38, 67}, 0.84, 0.16},
    {{128, 52, 70}, {74, 30, 43}, 0.84, 0.16},
    {{35, 58, 96}, {22, 40, 71}, 0.74, 0.16},
    {{28, 49, 84}, {18, 34, 60}, 0.74, 0.16},
    {90, 124, 168},
    {0.16, 0.08}, {0.22, 0.08}, {0.12, 0.08}, {0.06, 0.04},
    {47, 94, 163}, {255, 255, 255},
};

const Palette kPremiumMid{
    {{185, 204, 231}, {149, 174, 209}, 0.70, 0.18},
    {{189, 208, 235}, {153, 177, 211}, 0.76, 0.18},
    {{90, 131, 188}, {66, 109, 170}, 0.80, 0.20},
    {{103, 165, 238}, {74, 124, 190}, 0.82, 0.20},
    {{141, 164, 200}, {112, 137, 174}, 0.78, 0.20},
    {{70, 173, 123}, {50, 148, 104}, 0.82, 0.20},
    {{172, 88, 112}, {145, 66, 90}, 0.82, 0.20},
    {{184, 173, 205}, {160, 152, 186}, 0.68, 0.18},
    {{173, 164, 199}, {152, 144, 180}, 0.64, 0.16},
    {{210, 200, 223}, {186, 177, 204}, 0.84, 0.18},
    {{220, 170, 190}, {196, 144, 167}, 0.84, 0.18},
    {{177, 198, 229}, {152, 176, 212}, 0.74, 0.18},
    {{171, 194, 228}, {146, 170, 206}, 0.74, 0.18},
    {102, 129, 166},
    {0.24, 0.08}, {0.22, 0.08}, {0.18, 0.08}, {0.08, 0.04},
    {226, 236, 251}, {11, 22, 40},
};

// The metric surfaces of the light profile are unused: its metric cards get fixed rules.
const Palette kPremiumLight{
    {{194, 212, 239}, {176, 196, 226}, 0.68, 0.18},
    {{194, 213, 242}, {175, 196, 227}, 0.74, 0.18},
    {}, {}, {}, {}, {},
    {{208, 197, 221}, {188, 180, 206}, 0.66, 0.18},
    {{202, 192, 217}, {186, 177, 205}, 0.62, 0.16},
    {{233, 223, 235}, {218, 208, 223}, 0.82, 0.18},
    {{231, 187, 205}, {212, 160, 184}, 0.82, 0.18},
    {{191, 210, 239}, {173, 195, 227}, 0.70, 0.18},
    {{191, 210, 239}, {174, 196, 227}, 0.70, 0.18},
    {104, 132, 169},
    {0.30, 0.08}, {0.24, 0.08}, {0.24, 0.08}, {0.10, 0.04},
    {37, 99, 192}, {255, 255, 255},
};

// `top` and `bottom` are the ends of a diagonal gradient from the top right corner to the bottom
// left.
struct FixedMetricRule
{
    const char* selectors;
    const char* border;
    const char* top;
    const char* bottom;
};

const std::array<FixedMetricRule, 5> kLightMetricRules{{
    {"QFrame#metricCard", "rgba(70, 112, 180, 0.56)", "#67b0ff", "#1f56ad"},
    {"QFrame#metricCard[metricTone=\"primary\"]", "rgba(63, 112, 191, 0.62)", "#69b1ff", "#1e55a9"},
    {"QFrame#metricCard[metricTone=\"neutral\"],\nQFrame#metricCard[metricState=\"idle\"]",
     "rgba(137, 151, 175, 0.66)", "#b3bfd3", "#7285a3"},
    {"QFrame#metricCard[metricState=\"active\"]", "rgba(56, 155, 104, 0.74)", "#5fd590", "#1f824e"},
    {"QFrame#metricCard[metricTone=\"alert\"][metricState=\"normal\"],\nQFrame#metricCard[metricState=\"alert\"]",
     "rgba(210, 101, 113, 0.72)", "#f88393", "#ca2f48"},
}};
// clang-format on

double unit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// Gradient stops and opacities both pass through here, so neither leaves 0 to 1 in the text.
QString three(double value)
{
    return QString::asprintf("%.3f", unit(value));
}

QString rgba(const Rgb& colour, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.r).arg(colour.g).arg(colour.b).arg(three(alpha));
}

// Channels are not clamped, so a shift must suit the grid colour of every palette; the highest sum
// at present is 169 + 75 = 244.
Rgb offset(const Rgb& colour, int r, int g, int b)
{
    return {colour.r + r, colour.g + g, colour.b + b};
}

Rgb mix(const Rgb& core, const Rgb& outer, double t)
{
    const double k = unit(t);
    auto channel = [k](int from, int to) {
        return static_cast<int>(std::nearbyint(from + (to - from) * k));
    };
    return {channel(core.r, outer.r), channel(core.g, outer.g), channel(core.b, outer.b)};
}

QString gradient(const Surface& surface, const PremiumBlendStops& stops)
{
    const double f = stops.factor;
    // At factor 1 the ring lies 0.60 and the edge 0.86 of the way to the outer colour. In the dark
    // header the ring's red is then 24 - 8 × 0.6 = 19.2, so 19.
    const Rgb ring = mix(surface.core, surface.outer, 0.42 + 0.18 * f);
    const Rgb edge = mix(surface.core, surface.outer, 0.74 + 0.12 * f);
    // Opacity falls as the factor grows but stops at the rim's, otherwise a wide blend would fade
    // and then grow denser towards the rim. In the dark header the edge has 0.70 × 0.26 = 0.182 at
    // factor 1; at 1.85 the product is about 0.075, so 0.16 is used.
    const double ring_alpha = std::max(surface.outer_alpha, surface.core_alpha * (0.7 - 0.14 * f));
    const double edge_alpha = std::max(surface.outer_alpha, surface.core_alpha * (0.44 - 0.18 * f));
    const QString core = rgba(surface.core, surface.core_alpha);
    // The first two stops share the core colour, which keeps the middle flat up to the core stop.
    return QStringLiteral("qradialgradient(cx: 0.50, cy: 0.50, radius: 0.92, fx: 0.50, fy: 0.50, stop: 0 %1, "
                          "stop: %2 %1, stop: %3 %4, stop: %5 %6, stop: 1 %7)")
        .arg(core,
             three(stops.core),
             three(stops.ring),
             rgba(ring, ring_alpha),
             three(stops.edge),
             rgba(edge, edge_alpha),
             rgba(surface.outer, surface.outer_alpha));
}

QString surface_rule(const QString& selectors, const Surface& surface, const PremiumBlendStops& stops)
{
    return QStringLiteral("%1 {\n    border: none;\n    background: %2;\n}\n").arg(selectors, gradient(surface, stops));
}

// Past factor 1 the span is subtracted: the dark item opacity is 0.20 at factor 0, 0.12 at 1 and
// about 0.052 at 1.85.
double ramp(const AlphaRamp& alpha, double factor)
{
    return alpha.base + alpha.span * (1.0 - factor);
}

QString metric_rules(const QString& profile, const Palette& palette, const PremiumBlendStops& stops)
{
    QString text;
    // The light profile returns early with fixed rules, so its metric cards do not react to the
    // blend distance.
    if (profile == QLatin1String(THEME_PREMIUM_LIGHT)) {
        for (const auto& rule : kLightMetricRules) {
            text += QStringLiteral("%1 {\n    border: 1px solid %2;\n    background: qlineargradient(x1: 1, y1: 0, "
                                   "x2: 0, y2: 1, stop: 0 %3, stop: 1 %4);\n}\n")
                        .arg(QLatin1String(rule.selectors),
                             QLatin1String(rule.border),
                             QLatin1String(rule.top),
                             QLatin1String(rule.bottom));
        }
        return text;
    }
    // One tone condition weighs as much as one state condition, so a primary card that is active
    // takes the active fill because that rule comes later. The alert tone with the normal state
    // has two conditions and outweighs the single ones.
    text += surface_rule(QStringLiteral("QFrame#metricCard"), palette.metric, stops);
    text += surface_rule(QStringLiteral("QFrame#metricCard[metricTone=\"primary\"]"), palette.primary_metric, stops);
    text += surface_rule(
        QStringLiteral("QFrame#metricCard[metricTone=\"neutral\"],\nQFrame#metricCard[metricState=\"idle\"]"),
        palette.neutral_metric,
        stops);
    text += surface_rule(QStringLiteral("QFrame#metricCard[metricState=\"active\"]"), palette.active_metric, stops);
    text += surface_rule(QStringLiteral("QFrame#metricCard[metricTone=\"alert\"][metricState=\"normal\"],\n"
                                        "QFrame#metricCard[metricState=\"alert\"]"),
                         palette.alert_metric,
                         stops);
    return text;
}

// Row, cell and border tints are brighter shifts of the one grid colour, so changing it moves them
// together; the gridlines use it unshifted at a fixed opacity.
QString table_rules(const Palette& palette, const PremiumBlendStops& stops)
{
    const double f = stops.factor;
    const Rgb& grid = palette.grid;
    // The three single calls fill %1 to %3; the joint call then fills the markers left, %4 to %7,
    // in argument order.
    QString text = QStringLiteral("QTableView {\n    border: none;\n    gridline-color: rgba(%1, %2, %3, 0.10);\n"
                                  "    background: %4;\n    alternate-background-color: %5;\n"
                                  "    selection-background-color: %6;\n    selection-color: %7;\n}\n")
                       .arg(grid.r)
                       .arg(grid.g)
                       .arg(grid.b)
                       .arg(gradient(palette.table, stops),
                            rgba(offset(grid, 88, 81, 72), ramp(palette.alternate, f)),
                            rgba(offset(grid, 4, 22, 51), ramp(palette.selection, f)),
                            rgba(palette.selected_text, 1.0));
    text += QStringLiteral("QTableView::item {\n    background: %1;\n    border-bottom: 1px solid %2;\n}\n")
                .arg(rgba(offset(grid, 97, 87, 75), ramp(palette.item, f)),
                     rgba(offset(grid, 4, 5, 5), ramp(palette.item_border, f)));
    // Hover marks one cell only: a selected row keeps one colour under the pointer instead of a split highlight.
    text += QStringLiteral("QTableView::item:selected,\nQTableView::item:selected:hover {\n    color: %1;\n"
                           "    background: %2;\n}\n")
                .arg(rgba(palette.selected_text, 1.0), rgba(palette.selected, 1.0));
    return text;
}

} // namespace

PremiumBlendStops premium_blend_stops(int distance)
{
    const int d = std::clamp(distance, PREMIUM_BLEND_MIN, PREMIUM_BLEND_MAX);
    PremiumBlendStops stops;
    // Two straight pieces meet at 260 with factor 1. Below it, 150 gives 110 / 220 = 0.5; above it
    // the slope drops to about a quarter, so 1000 corresponds to 1.85.
    if (d <= 260) {
        stops.factor = std::clamp((d - 40) / 220.0, 0.0, 1.0);
    } else {
        stops.factor = 1.0 + (d - 260) / 740.0 * 0.85;
    }
    // A larger factor shrinks the flat core and spreads the fade: at 0.5 the band is 0.18 and the
    // stops are 0.70, 0.835 and 0.925; at 1 they are 0.62, 0.815 and 0.945. They must stay in
    // rising order below 1, where the outer colour sits.
    const double band = 0.1 + 0.16 * stops.factor;
    stops.core = 0.78 - 0.16 * stops.factor;
    stops.ring = std::min(0.94, stops.core + 0.75 * band);
    stops.edge = std::min(0.985, stops.core + 1.25 * band);
    return stops;
}

QString build_premium_blend_override(const QString& profile, int distance)
{
    const Palette* palette = nullptr;
    if (profile == QLatin1String(THEME_PREMIUM_DARK)) {
        palette = &kPremiumDark;
    } else if (profile == QLatin1String(THEME_PREMIUM_MID)) {
        palette = &kPremiumMid;
    } else if (profile == QLatin1String(THEME_PREMIUM_LIGHT)) {
        palette = &kPremiumLight;
    } else {
        return {};
    }
    // Clamped here as well so that the heading shows the distance in use; the second clamp in
    // `premium_blend_stops` changes nothing.
    const int d = std::clamp(distance, PREMIUM_BLEND_MIN, PREMIUM_BLEND_MAX);
    const PremiumBlendStops stops = premium_blend_stops(d);
    QString text = QStringLiteral("/* Dynamic premium blend distance: %1% (all sides, center-preserving) */\n").arg(d);
    text += surface_rule(QStringLiteral("QFrame#dashboardHeaderStrip"), palette->header, stops);
    text += surface_rule(QStringLiteral("QFrame#dashboardCurrentTimeCard"), palette->time, stops);
    text += metric_rules(profile, *palette, stops);
    text += surface_rule(QStringLiteral("QFrame#alertsPanel"), palette->alerts_panel, stops);
    text += surface_rule(QStringLiteral("QWidget#dismissedAlertsPanel"), palette->dismissed_panel, stops);
    text += surface_rule(
        QStringLiteral("QFrame#alertCard,\nQFrame#alertCard[severity=\"dismissed\"]"), palette->alert_card, stops);
    // This selector has one more condition than the plain card's and so overrides it, while a
    // dismissed card shares the plain fill.
    text += surface_rule(QStringLiteral("QFrame#alertCard[severity=\"critical\"]"), palette->critical_alert, stops);
    text += surface_rule(QStringLiteral("QFrame#detailPanelCard,\nQFrame#markingsPanelCard,\nQFrame#detailTableSurface,"
                                        "\nQFrame#markingsTableSurface,\nQWidget#resultsSummaryContainer"),
                         palette->panel,
                         stops);
    text += table_rules(*palette, stops);
    return text;
}

} // namespace velmora::ui
