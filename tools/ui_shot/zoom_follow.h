#pragma once

#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// Compares a window whose zoom changed while it was shown (`live`) with the same window opened at that zoom
/// (`fresh`), widget by widget through their place in the tree, and describes, one line each, a size that did not
/// follow the zoom: a widget of fixed size, a button's or a view's icon, a label's picture. Sizes within 2 pixels
/// count as equal (rounding). Empty when every size followed.
QStringList compare_zoom_sizes(QWidget& live, QWidget& fresh);

} // namespace velmora::ui_shot
