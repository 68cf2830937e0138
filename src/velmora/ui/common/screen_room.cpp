#include "velmora/ui/common/screen_room.h"

#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace velmora::ui {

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

} // namespace velmora::ui
