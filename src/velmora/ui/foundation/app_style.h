#pragma once

class QIcon;
class QStyle;

namespace velmora::ui {

/// The application's dynamic property that carries the interface zoom in percent (set by the theme); the style
/// scales the pictures it sizes (message-box icons, sort arrows) by it.
inline constexpr const char* kInterfaceZoomProperty = "interfaceZoom";

/// That zoom as a factor (1.5 for 150 %), read each time, 1 while the theme has published none.
double published_zoom_factor();

/// `icon` drawn at whatever size a view asks for it: where the platform holds it at smaller raster sizes only (Qt's
/// computer without an icon theme: 16 pixels), its largest is scaled up. Sizes it holds draw as before.
QIcon grown_to_asked_size(QIcon icon);

/// The application's style over `base` (the platform's default when null), which it takes: the base's in every
/// respect, except that the buttons of dialogs and message boxes show their labels only. A platform theme that puts
/// stock pictures on them draws those in its own colours, which no profile chose and which vanish on a default
/// button filled with the profile's accent; and the pictures it sizes follow the interface zoom.
QStyle* make_app_style(QStyle* base = nullptr);

} // namespace velmora::ui
