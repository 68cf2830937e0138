#pragma once

namespace velmora::ui {

/// The side of the smallest control a pointer must hit, at 100 %.
inline constexpr int kSmallestTargetPixels = 24;

/// `pixels` scaled by the zoom as the text is (the stylesheet's pixel sizes and the application font): rounded to a
/// whole pixel, and at least 1 pixel for a positive size.
int zoom_scaled(int pixels, int zoom_percent);

/// The zoom the windows are drawn at: 100 until a window sets its own. Icon buttons and palette icons configured
/// later (a dialog opened, a card added) take their sizes scaled by it. UI thread only.
int interface_zoom();
/// Normalised to a multiple of 5 within 80..170.
void set_interface_zoom(int zoom_percent);

} // namespace velmora::ui
