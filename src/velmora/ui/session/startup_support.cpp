/*
 * Gathers what the start needs before the main window exists: the development switch, the first
 * font scaling and the look of the early dialogs. Reading the look is kept apart from applying it,
 * so the settings can be read in a job while style_startup_dialog() touches widgets on the UI
 * thread.
 */
#include "velmora/ui/session/startup_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QFont>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/flag_words.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {
namespace {

constexpr double kPixelFontPoints = 12.0;
constexpr double kMinimumPoints = 8.0;
constexpr double kMaximumPoints = 24.0;

/// The stored text of a setting, or the text the catalogue seeds it with.
template <typename Setting>
QString setting_text(application::SettingsService& settings, const Setting& setting)
{
    return QString::fromStdString(settings.get_str(setting.key, domain::seed_text(setting)));
}

} // namespace

bool development_tools_enabled()
{
    const char* value = std::getenv("ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS");
    // An unset variable gives a null pointer, which must not reach the parser.
    if (value == nullptr) {
        return false;
    }
    // Only the "on" words count; "0", "off" and any other text leave the tools off.
    return domain::parse_flag_word(value, domain::kSettingFlagWords).value_or(false);
}

int normalize_initial_zoom(const QVariant& zoom_percent)
{
    const std::optional<double> number = read_finite_number(zoom_percent);
    if (!number) {
        return ZOOM_DEFAULT_PERCENT;
    }
    // The wide clamp comes before the cast, because converting a double that does not fit an int
    // is undefined behaviour.
    const double whole = std::nearbyint(std::clamp(*number, -1.0e6, 1.0e6));
    const int clamped = std::clamp(static_cast<int>(whole), ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT);
    // With limits of 80 and 170, 87 gives 17.4, then 17, then 85, while 88 gives 90; 250 was
    // already cut to 170. Both limits are multiples of 5, so rounding cannot leave the range.
    return static_cast<int>(std::lround(clamped / 5.0)) * 5;
}

double apply_initial_ui_zoom(QApplication& application, const QVariant& zoom_percent)
{
    const int percent = normalize_initial_zoom(zoom_percent);
    QFont font = QApplication::font();
    // pointSizeF() is negative for a font sized in pixels.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : kPixelFontPoints;
    // A 9 point font at 150 percent becomes 13.5; at 80 percent it would be 7.2 and is raised to
    // 8. The base is the current application font, so a second call scales the already scaled
    // size.
    const double size = std::clamp(base * percent / 100.0, kMinimumPoints, kMaximumPoints);
    font.setPointSizeF(size);
    application.setFont(font);
    return size;
}

StartupDialogLook read_startup_dialog_look(application::SettingsService& settings)
{
    return {setting_text(settings, domain::kSettings.ui_theme_profile),
            setting_text(settings, domain::kSettings.ui_zoom_percent),
            setting_text(settings, domain::kSettings.ui_premium_blend_distance)};
}

void style_startup_dialog(QDialog& dialog, const StartupDialogLook& look, const std::filesystem::path& base_dir)
{
    // Set before the stylesheet, because Qt evaluates property selectors when it styles a widget
    // and does not restyle it for a later change.
    dialog.setProperty("themeProfile", look.profile);
    load_stylesheet(dialog, base_dir, look.profile, look.zoom_percent, look.blend_distance);
    // The stylesheet's fonts change the buttons' text widths measured when the dialog was built.
    dialog.ensurePolished();
    refresh_button_text_fit(&dialog);
}

} // namespace velmora::ui
