#pragma once

#include <QImage>
#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// The smallest contrast of an icon's strokes against the ground it is drawn on (the rule for graphics).
inline constexpr double kMinimumIconContrast = 3.0;
/// The smallest side of a control a user clicks at 100 %, grown with the zoom; a smaller one needs the room of a
/// circle of this diameter around its centre free of other controls (the common accessibility rule for targets).
inline constexpr int kMinimumTargetPixels = 24;
/// A spin box's arrows may be smaller (typing and the arrow keys do the same), but they grow with the zoom too.
inline constexpr int kMinimumSpinArrowPixels = 10;

/// The window's zoom as the shot drew it: its "zoomPercent" property, else 100.
int window_zoom(const QWidget& window);

/// What the picture shows beyond text fit and contrast, one finding a line added to `findings`:
/// - a widget carrying a "qrText" property shows a QR code that the station's decoder reads back as that text,
///   with sharp modules (scaled by whole pixels, not smoothed),
/// - an enabled button's icon or a small picture label reaches kMinimumIconContrast against its ground,
/// - no text is covered by a widget stacked over it, nor by a shape a widget paints after the text,
/// - no enabled control is smaller than the zoom's scaled minimum without free room around it.
void check_marks(QWidget& window, const QImage& picture, QStringList& findings);

/// Texts a widget paints itself with a shape painted over them afterwards ("texto bajo una figura").
QStringList painted_overlaps(QWidget& widget);

} // namespace velmora::ui_shot
