#pragma once

#include <initializer_list>
#include <optional>

#include <QColor>

class QWidget;

namespace velmora::ui {

/// The least contrast an icon's strokes keep against the ground they are drawn on.
inline constexpr double kIconContrastMinimum = 3.0;

/// The contrast ratio of two colours by their relative luminance, from 1 (equal) to 21 (black on white). Both are
/// taken as opaque.
double luminance_contrast(const QColor& first, const QColor& second);

/// The colour seen where `colour` is painted at its own alpha over the opaque `ground`.
QColor blended_over(const QColor& colour, const QColor& ground);

/// The colour an icon is drawn in over `ground`: the first of `preferred` that reaches `minimum` against it (each at
/// its own alpha); when none does, the first one darkened or lightened, towards whichever end the ground contrasts
/// with more, just far enough to reach it. So an icon keeps the hue the design gives it wherever it can be read.
QColor readable_icon_colour(const QColor& ground,
                            std::initializer_list<QColor> preferred,
                            double minimum = kIconContrastMinimum);

/// The opaque colour a widget is seen on: the background of the nearest of the widget and its parents that paints
/// one of its own (filled from its palette, or given by a stylesheet rule of its own). Nothing when no widget up to
/// the window says: a ground drawn as part of another control (a tab pane) is not known here.
std::optional<QColor> painted_ground(const QWidget* widget);

} // namespace velmora::ui
