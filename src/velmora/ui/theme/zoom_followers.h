#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

namespace velmora::ui {

/// For a size a widget holds itself (a fixed button, an icon, a painted mark): runs `apply` with the interface zoom
/// now, and again each time `apply_interface_zoom` (icon_provider.h) reaches the widget's tree, so the size follows
/// a zoom changed while the program runs. A later call for the same widget replaces the earlier one.
void follow_interface_zoom(QWidget* widget, std::function<void(int zoom_percent)> apply);

/// The button's icon size, the one it has now taken as its 100 % size, follows the interface zoom: an arrow a tool
/// button draws (a section's expand toggle) is as large as its icon size, which the style gives unzoomed.
void follow_zoom_in_icon_size(QAbstractButton* button);

/// Runs the followers of the tree (the widget's own included) with the zoom; `apply_interface_zoom` calls it.
void run_interface_zoom_followers(QWidget* widget, int zoom_percent);

} // namespace velmora::ui
