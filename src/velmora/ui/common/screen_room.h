#pragma once

#include <QRect>

class QWidget;

namespace velmora::ui {

/// Set on a window (a QSize) to stand for the free area of a smaller screen than the one it shows on: a test's
/// screen room, since the off-screen platform has one screen size per process.
inline constexpr char kScreenRoomProperty[] = "velmoraScreenRoom";

/// The free area of the screen the window shows on, the room it must fit in; empty without a screen.
QRect screen_room(const QWidget& window);

} // namespace velmora::ui
