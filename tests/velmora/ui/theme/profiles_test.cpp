/*
 * Checks how raw settings become a known profile key and a bounded blend distance, and what is
 * then derived from the two: stylesheet layers, profile families, gradient stops and a block of
 * generated rules. The functions are called directly with plain values, without building a widget.
 * The normalisers accept a variant of whatever type and fall back to a default, while the blend
 * functions are given keys and distances already in normal form. The generated stylesheet is
 * compared as literal text, so a change of spacing or decimals fails here as well.
 */
#include <limits>

#include <gtest/gtest.h>

#include "velmora/ui/theme/premium_blend.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {
namespace {

TEST(ThemeProfilesTest, NormalisesProfileKeys)
{
    struct Case
    {
        const char* name;
        // A variant, because a stored setting may be missing or of another type; neither may fail,
        // both end at classic.
        QVariant value;
        const char* expected;
    };
    // Blanks around the key and its case are ignored, but the rest must match as a whole: "dark"
    // is not taken for premium_dark and becomes classic.
    const Case cases[] = {
        {"mixed case and blanks", QStringLiteral("Premium_Dark "), "premium_dark"},
        {"brand dark", QStringLiteral("VANTOREL_DARK"), "vantorel_dark"},
        {"brand light", QStringLiteral(" vantorel_light"), "vantorel_light"},
        {"mid", QStringLiteral("premium_mid"), "premium_mid"},
        {"light", QStringLiteral("premium_light"), "premium_light"},
        {"classic itself", QStringLiteral("classic"), "classic"},
        {"unknown key", QStringLiteral("dark"), "classic"},
        {"empty text", QStringLiteral(""), "classic"},
        {"null", QVariant(), "classic"},
        {"a number", QVariant(7), "classic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_theme_profile(c.value), QString::fromLatin1(c.expected));
    }
}

TEST(ThemeProfilesTest, NormalisesBlendDistancesHalfToEvenWithinBounds)
{
    struct Case
    {
        const char* name;
        QVariant value;
        int expected;
    };
    // Input that is no finite number gives the default of 100, whereas a finite one is rounded and
    // held between 40 and 1000. Halves go to the even neighbour, so 40.5 becomes 40 and 41.5
    // becomes 42. The value 1.0e300 has to be bounded while it is still a double, as it does not
    // fit an int.
    const Case cases[] = {
        {"below the minimum", 39, 40},
        {"not a number", QStringLiteral("abc"), 100},
        {"fraction above the maximum", 1000.4, 1000},
        {"half goes down to even", 40.5, 40},
        {"half goes up to even", 41.5, 42},
        {"numeric text", QStringLiteral(" 260 "), 260},
        {"decimal text", QStringLiteral("120.6"), 121},
        {"null", QVariant(), 100},
        {"infinity", std::numeric_limits<double>::infinity(), 100},
        {"not a number value", std::numeric_limits<double>::quiet_NaN(), 100},
        {"huge", 1.0e300, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_premium_blend_distance(c.value), c.expected);
    }
}

TEST(ThemeProfilesTest, LayersAndFamiliesFollowTheProfile)
{
    EXPECT_TRUE(theme_profile_layers(QStringLiteral("classic")).isEmpty());
    // The order of the list is compared too: the shared sheet comes before the profile's own, so
    // that between equal selectors the later, more specific sheet can win.
    EXPECT_EQ(theme_profile_layers(QStringLiteral("premium_mid")),
              QStringList({QStringLiteral("app_dark.qss"), QStringLiteral("app_premium_mid.qss")}));
    EXPECT_EQ(theme_profile_layers(QStringLiteral("vantorel_dark")),
              QStringList({QStringLiteral("app_vantorel_common.qss"), QStringLiteral("app_vantorel_dark.qss")}));
    EXPECT_TRUE(is_dark_theme_profile(QStringLiteral("premium_mid")));
    EXPECT_FALSE(is_dark_theme_profile(QStringLiteral("vantorel_light")));
    EXPECT_FALSE(is_sidebar_theme_profile(QStringLiteral("classic")));
    EXPECT_TRUE(is_vantorel_theme_profile(QStringLiteral("vantorel_light")));
}

TEST(PremiumBlendTest, StopsFollowTheDistance)
{
    struct Case
    {
        int distance;
        double core;
        double ring;
        double edge;
    };
    // The positions run along straight lines that bend at 260. From 40 to 260 the core falls by
    // 0.160, and 100 lies 60/220 of the way: 0.780 - 0.160 x 60 / 220 = 0.736. The remaining 740
    // steps lower it by only 0.136. Core and ring move inwards and the edge outwards, so the fade
    // widens while the stops keep their order.
    const Case cases[] = {
        {40, 0.780, 0.855, 0.905},
        {100, 0.736, 0.844, 0.916},
        {260, 0.620, 0.815, 0.945},
        {1000, 0.484, 0.781, 0.979},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        const PremiumBlendStops stops = premium_blend_stops(c.distance);
        // Half a unit of the third decimal, the precision at which the stops are written into the
        // stylesheet.
        EXPECT_NEAR(stops.core, c.core, 0.0005);
        EXPECT_NEAR(stops.ring, c.ring, 0.0005);
        EXPECT_NEAR(stops.edge, c.edge, 0.0005);
    }
}

TEST(PremiumBlendTest, DarkOverrideHoldsTheHeaderGradientAndTableAlphas)
{
    const QString text = build_premium_blend_override(QStringLiteral("premium_dark"), 100);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("/* Dynamic premium blend distance: 100% (all sides, center-preserving) */\n")));
    // The positions 0.736, 0.844 and 0.916 are the stops for a distance of 100 from the test
    // above. The alpha falls outwards from 0.700 to 0.160.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "QFrame#dashboardHeaderStrip {\n    border: none;\n    background: qradialgradient(cx: 0.50, cy: 0.50, "
        "radius: 0.92, fx: 0.50, fy: 0.50, stop: 0 rgba(24, 40, 72, 0.700), stop: 0.736 rgba(24, 40, 72, 0.700), "
        "stop: 0.844 rgba(20, 34, 63, 0.463), stop: 0.916 rgba(18, 31, 57, 0.274), stop: 1 rgba(16, 28, 52, "
        "0.160));\n}")));
    EXPECT_TRUE(text.contains(QStringLiteral("alternate-background-color: rgba(178, 205, 240, 0.218);")));
    EXPECT_TRUE(text.contains(QStringLiteral("gridline-color: rgba(90, 124, 168, 0.10);")));
    // The rules come in a fixed order: header, time card, metric cards, alerts, panels, then the table.
    const QStringList order{QStringLiteral("QFrame#dashboardHeaderStrip"),
                            QStringLiteral("QFrame#dashboardCurrentTimeCard"),
                            QStringLiteral("QFrame#metricCard {"),
                            QStringLiteral("QFrame#alertsPanel"),
                            QStringLiteral("QWidget#dismissedAlertsPanel"),
                            QStringLiteral("QFrame#alertCard[severity=\"critical\"]"),
                            QStringLiteral("QFrame#detailPanelCard"),
                            QStringLiteral("QTableView {"),
                            QStringLiteral("QTableView::item {")};
    // Starting at -1 lets a selector at position 0 pass, while a missing one, for which indexOf
    // returns -1, still fails the comparison.
    qsizetype previous = -1;
    for (const QString& selector : order) {
        SCOPED_TRACE(selector.toStdString());
        const qsizetype at = text.indexOf(selector);
        EXPECT_GT(at, previous);
        previous = at;
    }
}

TEST(PremiumBlendTest, OnlyPremiumProfilesGetAnOverride)
{
    for (const char* profile : {"classic", "vantorel_light", "vantorel_dark"}) {
        // The minimum, the default and the maximum: the distance has no influence on profiles
        // outside the premium family.
        for (int distance : {40, 100, 1000}) {
            SCOPED_TRACE(std::string(profile) + " " + std::to_string(distance));
            EXPECT_TRUE(build_premium_blend_override(QString::fromLatin1(profile), distance).isEmpty());
        }
    }
    EXPECT_FALSE(build_premium_blend_override(QStringLiteral("premium_mid"), 100).isEmpty());
}

TEST(PremiumBlendTest, LightMetricCardsKeepFixedRulesAtEveryDistance)
{
    // The solid colours and the 0.74 border must appear unchanged at both ends of the range, 40
    // and 1000, unlike the header gradient, whose stops move with the distance.
    const QString fixed = QStringLiteral("QFrame#metricCard[metricState=\"active\"] {\n    border: 1px solid rgba(56, "
                                         "155, 104, 0.74);\n    background: qlineargradient(x1: 1, y1: 0, x2: 0, y2: "
                                         "1, stop: 0 #5fd590, stop: 1 #1f824e);\n}");
    EXPECT_TRUE(build_premium_blend_override(QStringLiteral("premium_light"), 40).contains(fixed));
    EXPECT_TRUE(build_premium_blend_override(QStringLiteral("premium_light"), 1000).contains(fixed));
    // Searching for one of the colours is enough to show that the dark profile does not receive
    // the light card's rule.
    EXPECT_FALSE(build_premium_blend_override(QStringLiteral("premium_dark"), 100).contains(QStringLiteral("#5fd590")));
}

} // namespace
} // namespace velmora::ui
