#pragma once

#include <filesystem>
#include <functional>

#include <QString>
#include <QVariant>

#include "velmora/ui/foundation/dialog_runner.h"

class QApplication;
class QDialog;

namespace velmora::application {
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

/// Whether ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS, trimmed, is "1", "on", "yes" or "true" in any case.
bool development_tools_enabled();

/// The interface zoom of the start: the nearest whole number (100 when the value is not a number), clamped to
/// 80..170 and rounded to the nearest multiple of 5.
int normalize_initial_zoom(const QVariant& zoom_percent);

/// Scales the application font by the zoom: a font sized in pixels counts as 12 points, the result is clamped to
/// 8..24 points. Returns the new point size.
double apply_initial_ui_zoom(QApplication& application, const QVariant& zoom_percent);

/// The stored visual profile, zoom and blend distance the start-up dialogs are styled with.
struct StartupDialogLook
{
    QString profile;
    QString zoom_percent;
    QString blend_distance;
};

/// Reads the look from the settings table (a job's work: it waits on the database).
StartupDialogLook read_startup_dialog_look(application::SettingsService& settings);

/// Gives a start-up dialog the visual profile ("themeProfile") and its stylesheet at the zoom and blend distance.
void style_startup_dialog(QDialog& dialog, const StartupDialogLook& look, const std::filesystem::path& base_dir);

} // namespace velmora::ui
