#pragma once

#include <QStringList>

class QWidget;

namespace velmora::ui_shot {

/// Compares a window whose zoom changed while it was shown (`live`) with the same window opened at that zoom
/// (`fresh`), widget by widget through their place in the tree, and describes, one line each, a size that did not
/// follow the zoom: a widget of fixed size, a button's minimum size or icon, a view's icon, a label's picture, any
/// part of the main window's top bar. Sizes within 2 pixels count as equal (rounding). Empty when every size
/// followed.
QStringList compare_zoom_sizes(QWidget& live, QWidget& fresh);

/// Keeps on the window the sizes its widgets hold now, at the zoom `zoom_percent` it opened with, so that
/// `compare_zoom_sizes` also finds a picture Qt sizes (a view's icons, a sort or button arrow, a calendar's arrows, a
/// message box's icon) that did not grow with a larger zoom since, even where a fresh start at that zoom holds it
/// as small.
void remember_opening_sizes(QWidget& window, int zoom_percent);
/// Hands what `remember_opening_sizes` kept on `from` to `to`, the same window opened again after the change.
void carry_opening_sizes(const QWidget& from, QWidget& to);

/// What a window does when the zoom changes while it is shown, once the application's text is scaled: the process's
/// zoom, the window's stylesheet in `profile` and the sizes its widgets hold.
void change_zoom_live(QWidget& window, const QString& profile, int zoom_percent);

} // namespace velmora::ui_shot
