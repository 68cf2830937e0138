#include "velmora/ui/theme/interface_zoom.h"

#include <algorithm>
#include <cmath>

#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

int& zoom_slot()
{
    static int zoom = ZOOM_DEFAULT_PERCENT;
    return zoom;
}

} // namespace

int zoom_scaled(int pixels, int zoom_percent)
{
    if (pixels <= 0) {
        return pixels;
    }
    return std::max(1, static_cast<int>(std::lround(pixels * zoom_percent / 100.0)));
}

int interface_zoom()
{
    return zoom_slot();
}

void set_interface_zoom(int zoom_percent)
{
    const int stepped = static_cast<int>(std::lround(zoom_percent / 5.0)) * 5;
    zoom_slot() = std::clamp(stepped, static_cast<int>(ZOOM_MIN_PERCENT), static_cast<int>(ZOOM_MAX_PERCENT));
}

} // namespace velmora::ui
