// The calendar dialog's zoom: its font against the normal zoom's, and its icon buttons scaled as the window's are.
#include "velmora/ui/calendar/calendar_zoom.h"

#include <algorithm>
#include <cmath>

#include <QFontInfo>
#include <QWidget>

#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

double CalendarZoom::scale() const
{
    return std::max(QFontInfo(m_dialog->font()).pointSizeF() / 10.0, 1.0);
}

int CalendarZoom::scaled(int pixels) const
{
    return static_cast<int>(std::lround(pixels * scale()));
}

void CalendarZoom::scale_icon_buttons() const
{
    // The window scales its pages' icon buttons when the zoom changes; a dialog opened later scales its own, by the
    // same zoom step, so its buttons match the window's.
    const int zoom = interface_zoom();
    const auto scale = [zoom](int pixels) { return zoom_scaled(pixels, zoom); };
    scale_configured_icon_buttons(m_dialog, scale);
}

} // namespace velmora::ui
