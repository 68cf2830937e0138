#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include <QColor>

class QWidget;

namespace velmora::ui {

/// The least contrast an icon's strokes keep against the ground they are drawn on.
inline constexpr double kIconContrastMinimum = 3.0;

/// The dynamic property a label sets to true while its picture is a photograph (an employee's photo): a photo is no
/// symbol, so the contrast asked of icons does not apply to it. A label showing initials or a silhouette leaves it
/// false.
inline constexpr char kShowsPhotoProperty[] = "showsPhoto";

/// The contrast ratio of two colours by their relative luminance, from 1 (equal) to 21 (black on white). Both are
/// taken as opaque.
double luminance_contrast(const QColor& first, const QColor& second);

/// The colour seen where `colour` is painted at its own alpha over the opaque `ground`.
QColor blended_over(const QColor& colour, const QColor& ground);

/// The colour an icon is drawn in over every one of `grounds` (the opaque colours it may be seen on): the first of
/// `preferred` that reaches `minimum` against all of them (each at its own alpha); when none does, the first one
/// darkened or lightened, towards whichever end the grounds contrast with more, just far enough to reach it. So an
/// icon keeps the hue the design gives it wherever it can be read. No grounds: the first preferred colour.
QColor readable_icon_colour(const std::vector<QColor>& grounds,
                            std::initializer_list<QColor> preferred,
                            double minimum = kIconContrastMinimum);
/// The same over one ground.
QColor readable_icon_colour(const QColor& ground,
                            std::initializer_list<QColor> preferred,
                            double minimum = kIconContrastMinimum);

/// The opaque colours a widget may be seen on, as its enabled state paints them: the background of the nearest of
/// the widget and its parents that paints an opaque one of its own (filled from its palette, or given by a
/// stylesheet rule of its own), with every translucent face between laid over it. A shaded face (a gradient) adds
/// each colour it takes across the widget once both are laid out and shown, every stop before. Empty when no widget
/// up to the window says: a ground drawn as part of another control (a tab pane) is not known here.
std::vector<QColor> painted_grounds(const QWidget* widget);

/// The one colour a widget is seen on, when `painted_grounds` knows exactly one.
std::optional<QColor> painted_ground(const QWidget* widget);

} // namespace velmora::ui
