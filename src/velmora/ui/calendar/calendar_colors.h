#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace velmora::ui {

/// 0.299 R + 0.587 G + 0.114 B of at least 160.
bool is_light_colour(const QColor& colour);
/// Each channel mixed linearly at the ratio (clamped to 0..1), rounded halves to even; always opaque.
QColor blend_colours(const QColor& primary, const QColor& secondary, double ratio);
/// Near-black or white, whichever stands out more on the surface (by the contrast ratio of their luminances).
QColor readable_text_on(const QColor& surface);
/// "rgba(r, g, b, a)" with a = opacity × 255, rounded and clamped to 0..255, for stylesheets.
QString rgba_text(const QColor& colour, double opacity);
/// The channel means of the parseable colours, halves to even; grey "#6b7280" without any.
QColor mean_colour(const QStringList& colours);
/// The grey a segment without a usable colour is painted in.
inline constexpr const char* kFallbackSegmentColour = "#6b7280";

} // namespace velmora::ui
