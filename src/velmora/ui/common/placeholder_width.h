#pragma once

class QWidget;

namespace velmora::ui {

/// The width a line edit or combo box needs to show its placeholder whole in its current font and style: the text,
/// frame and padding, text margins, the line edit's side buttons and the two pixels it keeps at each side of its
/// text, or the combo box's arrow. 0 for another widget or without a placeholder.
int placeholder_width(const QWidget& field);

/// Keeps the field at least as wide as placeholder_width as zoom, theme and style change its font: the example in a
/// field is read whole before typing. The minimum width it had stays a floor; its maximum width gives way only as
/// far as the placeholder needs.
void keep_placeholder_whole(QWidget* field);

} // namespace velmora::ui
