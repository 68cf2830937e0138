#pragma once

#include <cstdint>
#include <optional>

#include <QMargins>
#include <QString>

namespace velmora::application {
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

/// The profile a window opens with and the blend distance of the premium profiles.
struct StartProfile
{
    QString profile;
    int premium_blend_distance = 100;
    /// True when this start moved a classic (or unknown) profile to "premium_dark".
    bool migrated = false;
};

/// Reads `ui_theme_profile`, `ui_premium_blend_distance` and `ui_theme_profile_migrated_to_premium`. A profile that
/// normalises to "classic" while the flag is unset becomes "premium_dark" once: both settings are stored with the
/// actor, and a classic chosen afterwards is honoured. Errors of the settings propagate.
StartProfile resolve_start_profile(application::SettingsService& settings, std::optional<std::int64_t> actor_user_id);

/// Everything a window opens with: the start profile, the collapse state the user chose and the zoom (normalised).
struct StartLook
{
    QString profile;
    int premium_blend_distance = 100;
    bool sidebar_collapsed = false;
    int zoom_percent = 100;
};

/// `resolve_start_profile` (with its one-time move), then `ui_sidebar_collapsed` and `ui_zoom_percent`. Errors of the
/// settings propagate.
StartLook read_start_look(application::SettingsService& settings, std::optional<std::int64_t> actor_user_id);

/// Margins and spacings of the window's nested layouts for a profile.
struct LayoutDensity
{
    QMargins central;
    int central_spacing = 0;
    int shell_spacing = 0;
    QMargins content;
    int content_spacing = 0;
};

LayoutDensity layout_density_for(const QString& profile);

/// The sidebar's width: 82 collapsed or 270 expanded in the sidebar profiles; in "classic" (where it is hidden) the
/// larger of the zoom-scaled 238 and 200.
int sidebar_width_for(const QString& profile, bool collapsed, int zoom_percent);

} // namespace velmora::ui
