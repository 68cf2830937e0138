#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace velmora::ui {

/// Set on a window (a QSize) to stand for the free area of a smaller screen than the one it shows on: a test's
/// screen room, since the off-screen platform has one screen size per process.
inline constexpr char kScreenRoomProperty[] = "velmoraScreenRoom";

/// Set on a window (a QMargins) to stand for the frame the platform reports around it: a test's window manager,
/// since the off-screen platform frames every window at once, while a real one frames it only after it has shown.
inline constexpr char kReportedFrameProperty[] = "velmoraReportedFrame";

/// The free area of the screen the window shows on, the room it must fit in; empty without a screen.
QRect screen_room(const QWidget& window);

/// The title bar and borders around the window's client area: the window manager's frame once the platform reports
/// it; until then (a window manager frames a window only after it has shown) a title bar as tall as the style's, so
/// that a window sized as it shows still fits once it is framed. None for a window without a frame.
QMargins window_frame(const QWidget& window);

/// The largest client size whose frame fits the screen room; empty without a screen.
QSize client_room(const QWidget& window);

} // namespace velmora::ui
