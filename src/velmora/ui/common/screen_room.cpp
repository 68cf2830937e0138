/*
 * Works out how large a window's client area may be: the free area of its screen less the frame
 * around the window. The size query combines the other two, and a dynamic property set on the
 * window can replace the measured area or frame. Nothing is cached, so an answer holds only until
 * the window changes screen or gains its frame.
 */
#include "velmora/ui/common/screen_room.h"

#include <algorithm>

#include <QScreen>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace velmora::ui {

namespace {

QMargins reported_frame(const QWidget& window)
{
    const QVariant stand_in = window.property(kReportedFrameProperty);
    if (stand_in.canConvert<QMargins>()) {
        return stand_in.value<QMargins>();
    }
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    // QRect's right and bottom are inclusive in both rectangles, so the offset cancels: 807 less
    // 799 gives a border of 8.
    return {client.left() - frame.left(),
            client.top() - frame.top(),
            frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

} // namespace

QRect screen_room(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return {};
    }
    const QRect area = screen->availableGeometry();
    const QVariant stand_in = window.property(kScreenRoomProperty);
    if (stand_in.canConvert<QSize>() && stand_in.toSize().isValid()) {
        return QRect(area.topLeft(), stand_in.toSize());
    }
    return area;
}

QMargins window_frame(const QWidget& window)
{
    if (!window.isWindow() || window.windowFlags().testFlag(Qt::FramelessWindowHint) ||
        window.windowType() == Qt::Popup || window.windowType() == Qt::ToolTip) {
        return {};
    }
    const QMargins reported = reported_frame(window);
    if (!reported.isNull()) {
        return reported;
    }
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return {0, std::max(title, 0), 0, 0};
}

QSize client_room(const QWidget& window)
{
    const QRect room = screen_room(window);
    if (room.isEmpty()) {
        return {};
    }
    const QMargins frame = window_frame(window);
    // A 1366x728 room with a 30 pixel title bar leaves 1366x698. The floor of 1x1 keeps an
    // oversized frame distinct from the empty size.
    return QSize(room.width() - frame.left() - frame.right(), room.height() - frame.top() - frame.bottom())
        .expandedTo(QSize(1, 1));
}

} // namespace velmora::ui
