/*
 * Turns loosely typed settings into values the theme code can rely on: a known profile key, a
 * finite number, a blend distance in range. The layer list and the `is_` predicates compare keys
 * exactly, so a raw setting must go through `normalize_theme_profile` before reaching them.
 */
#include "velmora/ui/theme/theme_profiles.h"

#include <algorithm>
#include <cmath>

namespace velmora::ui {

namespace {

template <std::size_t N>
bool contains(const std::array<const char*, N>& keys, const QString& profile)
{
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return profile == QLatin1String(key); });
}

} // namespace

QString normalize_theme_profile(const QVariant& value)
{
    const QString key = value.isNull() ? QString() : value.toString().trimmed().toLower();
    // "classic" is not in this list, but the fallback returns the same key, so it needs no case of
    // its own.
    if (contains(SIDEBAR_THEME_PROFILES, key)) {
        return key;
    }
    return QString::fromLatin1(THEME_CLASSIC);
}

std::optional<double> read_finite_number(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return std::nullopt;
    }
    double number = 0.0;
    bool ok = false;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        // Always the C locale: stored settings are written with a decimal point.
        number = value.toString().trimmed().toDouble(&ok);
    } else {
        number = value.toDouble(&ok);
    }
    // Text such as "inf" or "nan" converts successfully, so success alone does not prove the
    // number is finite.
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

int normalize_premium_blend_distance(const QVariant& value)
{
    const std::optional<double> number = read_finite_number(value);
    if (!number) {
        return PREMIUM_BLEND_DEFAULT;
    }
    // nearbyint rounds halves to the even neighbour under the default rounding mode.
    const double rounded = std::nearbyint(std::clamp(*number, -1.0e9, 1.0e9));
    return std::clamp(static_cast<int>(rounded), PREMIUM_BLEND_MIN, PREMIUM_BLEND_MAX);
}

QStringList theme_profile_layers(const QString& profile)
{
    if (profile == QLatin1String(THEME_PREMIUM_DARK)) {
        return {QStringLiteral("app_dark.qss")};
    }
    // The mid profile is built on the dark layer, so a change to "app_dark.qss" affects both
    // profiles.
    if (profile == QLatin1String(THEME_PREMIUM_MID)) {
        return {QStringLiteral("app_dark.qss"), QStringLiteral("app_premium_mid.qss")};
    }
    if (profile == QLatin1String(THEME_PREMIUM_LIGHT)) {
        return {QStringLiteral("app_premium_light.qss")};
    }
    if (profile == QLatin1String(THEME_VANTOREL_LIGHT)) {
        return {QStringLiteral("app_vantorel_common.qss"), QStringLiteral("app_vantorel_light.qss")};
    }
    if (profile == QLatin1String(THEME_VANTOREL_DARK)) {
        return {QStringLiteral("app_vantorel_common.qss"), QStringLiteral("app_vantorel_dark.qss")};
    }
    // Classic, like an unknown key, adds nothing to the base stylesheet.
    return {};
}

bool is_sidebar_theme_profile(const QString& profile)
{
    return contains(SIDEBAR_THEME_PROFILES, profile);
}

bool is_vantorel_theme_profile(const QString& profile)
{
    return contains(VANTOREL_THEME_PROFILES, profile);
}

bool is_dark_theme_profile(const QString& profile)
{
    return contains(DARK_THEME_PROFILES, profile);
}

} // namespace velmora::ui
