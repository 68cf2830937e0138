#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace velmora::ui {

inline constexpr const char* THEME_CLASSIC = "classic";
inline constexpr const char* THEME_PREMIUM_DARK = "premium_dark";
inline constexpr const char* THEME_PREMIUM_MID = "premium_mid";
inline constexpr const char* THEME_PREMIUM_LIGHT = "premium_light";
inline constexpr const char* THEME_VANTOREL_LIGHT = "vantorel_light";
inline constexpr const char* THEME_VANTOREL_DARK = "vantorel_dark";

/// Every profile key, classic first.
inline constexpr std::array<const char*, 6> ALL_THEME_PROFILES{THEME_CLASSIC,
                                                               THEME_PREMIUM_DARK,
                                                               THEME_PREMIUM_MID,
                                                               THEME_PREMIUM_LIGHT,
                                                               THEME_VANTOREL_LIGHT,
                                                               THEME_VANTOREL_DARK};
inline constexpr std::array<const char*, 5> SIDEBAR_THEME_PROFILES{
    THEME_PREMIUM_DARK, THEME_PREMIUM_MID, THEME_PREMIUM_LIGHT, THEME_VANTOREL_LIGHT, THEME_VANTOREL_DARK};
inline constexpr std::array<const char*, 2> VANTOREL_THEME_PROFILES{THEME_VANTOREL_LIGHT, THEME_VANTOREL_DARK};
/// The profiles with a dark background: icons and group headers are tinted light on them.
inline constexpr std::array<const char*, 3> DARK_THEME_PROFILES{
    THEME_PREMIUM_MID, THEME_PREMIUM_DARK, THEME_VANTOREL_DARK};

inline constexpr int PREMIUM_BLEND_MIN = 40;
inline constexpr int PREMIUM_BLEND_MAX = 1000;
inline constexpr int PREMIUM_BLEND_DEFAULT = 100;
inline constexpr int ZOOM_MIN_PERCENT = 80;
inline constexpr int ZOOM_MAX_PERCENT = 170;
inline constexpr int ZOOM_DEFAULT_PERCENT = 100;

/// The value as text, trimmed and lower-cased, when it is one of the six keys; "classic" for anything else.
QString normalize_theme_profile(const QVariant& value);

/// A decimal number rounded half to even and clamped to 40..1000; 100 for anything that is not a finite number.
int normalize_premium_blend_distance(const QVariant& value);

/// The number a value reads as (numbers, or text holding a decimal number); nothing for null, other text, NaN or
/// infinity.
std::optional<double> read_finite_number(const QVariant& value);

/// The stylesheet files layered over "app.qss" for a normalised profile key, in order.
QStringList theme_profile_layers(const QString& profile);

bool is_sidebar_theme_profile(const QString& profile);
bool is_vantorel_theme_profile(const QString& profile);
bool is_dark_theme_profile(const QString& profile);

} // namespace velmora::ui
