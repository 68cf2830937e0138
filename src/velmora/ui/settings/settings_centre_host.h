#pragma once

#include <cstdint>
#include <string_view>

#include <QString>

#include "velmora/ui/workspace/workspace_tab.h"

class QWidget;

namespace velmora::application {
class AppClock;
struct Services;
} // namespace velmora::application

namespace velmora::ui {

class ManagedTaskScope;
class StationSettingsPage;

/// What the settings centre needs of the window it belongs to. The main window's side implements it
/// (`ui/shell/main_window_settings_centre.h`), so the centre never sees the window's own class.
class SettingsCentreHost
{
public:
    virtual ~SettingsCentreHost() = default;

    /// The parent of the centre, its boxes and its bridge.
    virtual QWidget& window() const = 0;
    virtual const application::Services& container() const = 0;
    virtual ManagedTaskScope& task_scope() const = 0;
    virtual application::AppClock& app_clock() const = 0;
    virtual std::int64_t user_id() const = 0;
    virtual bool is_closing() const = 0;
    virtual bool has_permission(std::string_view permission_key) const = 0;
    /// Asks for the user's password again before a protected section opens.
    virtual bool request_sensitive_section_access(const QString& section_label, const QString& permission_key) = 0;

    virtual QString theme_profile() const = 0;
    virtual int premium_blend_distance() const = 0;
    /// Shows a look without storing it.
    virtual void preview_look(const QString& profile, int blend_distance) = 0;
    virtual void set_premium_blend_distance(int distance) = 0;
    /// Applies the profile and stores it.
    virtual void apply_theme_profile(const QString& profile) = 0;

    /// After stored values changed what the pages show.
    virtual void on_attendance_changed() = 0;
    virtual void refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter) = 0;
    /// After the signed-in user's own profile changed.
    virtual void apply_own_profile_change(const QString& username,
                                          const QString& full_name,
                                          const QString& gender,
                                          const QString& role) = 0;
    /// After the signed-in user's password changed here.
    virtual void forget_remembered_session() = 0;
    /// The window's QR station page, or null when it has none.
    virtual StationSettingsPage* station_settings_page() const = 0;
};

} // namespace velmora::ui
