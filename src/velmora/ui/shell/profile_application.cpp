/*
 * Works out the look a window starts with from the stored settings, and the layout numbers that
 * suit a profile. Reading the start look goes through the profile resolution first, which may also
 * write settings. The layout functions touch no settings and branch on whether the profile is a
 * sidebar one.
 */
#include "velmora/ui/shell/profile_application.h"

#include <algorithm>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

// Passing on data() alone drops the length, so these catalogue keys must be null-terminated.
constexpr const char* kProfileKey = domain::kSettings.ui_theme_profile.key.data();
constexpr const char* kBlendKey = domain::kSettings.ui_premium_blend_distance.key.data();
constexpr const char* kMigratedKey = domain::kSettings.ui_theme_profile_migrated_to_premium.key.data();

} // namespace

StartProfile resolve_start_profile(application::SettingsService& settings, std::optional<std::int64_t> actor_user_id)
{
    StartProfile result;
    const QString stored = QString::fromStdString(settings.get_str(domain::kSettings.ui_theme_profile));
    // The blend is stored as text like every setting; the normaliser reads decimal text and falls back to 100.
    result.premium_blend_distance = normalize_premium_blend_distance(QString::fromStdString(
        settings.get_str(kBlendKey, domain::seed_text(domain::kSettings.ui_premium_blend_distance))));
    const bool migrated = settings.get_bool(domain::kSettings.ui_theme_profile_migrated_to_premium);
    result.profile = normalize_theme_profile(stored);
    // With "classic" stored and the flag unset, this start returns premium dark and stores both
    // values; on a later start the set flag makes the condition false, so "classic" is kept.
    if (result.profile == QLatin1String(THEME_CLASSIC) && !migrated) {
        result.profile = QString::fromLatin1(THEME_PREMIUM_DARK);
        (void)settings.set_str(kProfileKey, THEME_PREMIUM_DARK, actor_user_id);
        (void)settings.set_bool(kMigratedKey, true, actor_user_id);
        result.migrated = true;
    }
    return result;
}

StartLook read_start_look(application::SettingsService& settings, std::optional<std::int64_t> actor_user_id)
{
    const StartProfile start = resolve_start_profile(settings, actor_user_id);
    StartLook look;
    look.profile = start.profile;
    look.premium_blend_distance = start.premium_blend_distance;
    look.sidebar_collapsed = settings.get_bool(domain::kSettings.ui_sidebar_collapsed);
    // The normaliser takes a QVariant, so the integer is first cast to qlonglong, a type QVariant
    // holds natively.
    look.zoom_percent = normalize_zoom_percent(
        QVariant::fromValue(static_cast<qlonglong>(settings.get_int(domain::kSettings.ui_zoom_percent))));
    return look;
}

LayoutDensity layout_density_for(const QString& profile)
{
    LayoutDensity density;
    if (is_sidebar_theme_profile(profile)) {
        density.central = QMargins(0, 0, 0, 0);
        density.central_spacing = 0;
        density.shell_spacing = 0;
        // This choice is nested in the sidebar branch, so the 24 pixel side margins need a profile
        // that passes both tests.
        density.content = is_vantorel_theme_profile(profile) ? QMargins(24, 0, 24, 0) : QMargins(0, 0, 0, 0);
        density.content_spacing = 10;
    } else {
        density.central = QMargins(8, 8, 8, 8);
        density.central_spacing = 8;
        density.shell_spacing = 10;
        density.content = QMargins(0, 0, 0, 0);
        density.content_spacing = 8;
    }
    return density;
}

int sidebar_width_for(const QString& profile, bool collapsed, int zoom_percent)
{
    if (!is_sidebar_theme_profile(profile)) {
        // At 100 percent the width is 238; at 80 percent it would scale to about 190, so the floor
        // of 200 applies. The collapse state plays no part here.
        return std::max(scale_px(kSidebarClassicWidth, zoom_percent), 200);
    }
    // The zoom is ignored for these two widths.
    return collapsed ? kSidebarCollapsedWidth : kSidebarExpandedWidth;
}

} // namespace velmora::ui
