#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "shot_registry.h"

class QWidget;

namespace velmora::ui_shot {

/// Makes Qt's offscreen platform (the default when none is chosen) draw on a 1920 by 1080 screen at 96 dpi, the
/// desktop's reference screen, so dialogs that grow to their content are judged against the same room everywhere.
/// Call before the application is created; an explicitly chosen other platform (xcb) is left alone.
void use_reference_screen();

/// Gives the application the program's own style over Fusion as a desktop platform theme has it, one that puts
/// stock pictures on dialog buttons (the off-screen platform does not), so a dialog is drawn as the desktop would
/// draw it. Call once the application exists.
void use_reference_style();

/// The picture's file name without extension: "{window}_{profile}_z{zoom}_{state}".
QString shot_name(const ShotSpec& spec, const ShotVariant& variant);

/// Builds the shot's widget as the tool renders it: application font at the variant's zoom, profile, stylesheet and
/// icons applied, sized to its hint (at least its registered minimum), shown and laid out.
std::unique_ptr<QWidget> prepare_shot(const ShotSpec& spec, const ShotVariant& variant);

/// What the layout and contrast check finds in the prepared picture of the shot and, when the shot names a state to
/// hold the same sizes as, the sizes that did not follow the zoom compared with that state drawn afresh.
QStringList check_shot(const ShotSpec& spec, const ShotVariant& variant, QWidget& widget);

/// Runs the event loop until two pictures of the window taken a tenth of a second apart are equal (at most five
/// seconds): deferred layout passes and a camera's next frame land before the picture, so two runs draw the same.
void settle_until_still(QWidget& widget);

/// Scales a workspace page's icon buttons as the main window scales its whole tree at a zoom, so a page drawn
/// alone shows the toolbar a user sees.
void scale_page_icons_like_shell(QWidget* page, int zoom);

} // namespace velmora::ui_shot
