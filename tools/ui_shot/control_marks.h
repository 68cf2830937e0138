#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// The smallest contrast of the edge or fill that shows an empty check box or radio button against the ground
/// around it (the rule for the parts of a control a user must see).
inline constexpr double kMinimumOutlineContrast = 3.0;

/// How a drawn mark stands out: the ground (the area's most frequent colour) and the contrast reached against it by
/// the strongest `share` of the area's pixels, so a mark must be more than a stray anti-aliased pixel.
struct MarkContrast
{
    QColor ground;
    double reached = 21.0;
};
MarkContrast mark_contrast(const QImage& picture, const QRect& area, double share);

/// What the text rules miss of the controls in `picture` (the window's pixels), one finding a line:
/// - an enabled, unticked check box or radio button whose indicator does not reach kMinimumOutlineContrast
///   against the ground around it,
/// - an icon a view paints in a cell (a decoration, or a painted row button in whatever state the picture shows it:
///   hovered or pressed too) below kMinimumIconContrast against the ground it is drawn on.
void check_control_marks(QWidget& window, const QImage& picture, QStringList& findings);

} // namespace velmora::ui_shot
