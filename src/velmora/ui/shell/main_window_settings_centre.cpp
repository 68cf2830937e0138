/*
 * Lets the settings centre work with the main window through an interface, without depending on
 * the window class. Each call is passed straight on to the window or to its appearance, rights or
 * kiosk tab. Nothing is cached, so an answer reflects the window's state at the moment of asking.
 * The factory at the end is the one way to obtain the adapter.
 */
#include "velmora/ui/shell/main_window_settings_centre.h"

#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/user_rights.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/workspace/workspace_roles.h"

namespace velmora::ui {

namespace {

class MainWindowSettingsHost final : public SettingsCentreHost
{
public:
    explicit MainWindowSettingsHost(MainWindow& window)
        : m_window(window)
    {}

    QWidget& window() const override
    {
        return m_window;
    }
    const application::Services& container() const override
    {
        return m_window.container();
    }
    ManagedTaskScope& task_scope() const override
    {
        return m_window.task_scope();
    }
    application::AppClock& app_clock() const override
    {
        return m_window.app_clock();
    }
    std::int64_t user_id() const override
    {
        return m_window.signed_in_user().user_id;
    }
    bool is_closing() const override
    {
        return m_window.is_closing();
    }
    bool has_permission(std::string_view permission_key) const override
    {
        return m_window.has_permission(permission_key);
    }
    // Not const, unlike the plain permission check: the request can change the signed-in user's
    // remembered session.
    bool request_sensitive_section_access(const QString& section_label, const QString& permission_key) override
    {
        return m_window.request_sensitive_section_access(section_label, permission_key);
    }
    QString theme_profile() const override
    {
        return m_window.appearance().theme_profile();
    }
    int premium_blend_distance() const override
    {
        return m_window.appearance().premium_blend_distance();
    }
    void preview_look(const QString& profile, int blend_distance) override
    {
        m_window.appearance().preview_look(profile, blend_distance);
    }
    void set_premium_blend_distance(int distance) override
    {
        m_window.appearance().set_premium_blend_distance(distance);
    }
    // The second argument is fixed to true, so callers of this interface cannot choose it.
    void apply_theme_profile(const QString& profile) override
    {
        m_window.appearance().apply_theme_profile(profile, true);
    }
    void on_attendance_changed() override
    {
        m_window.on_attendance_changed();
    }
    void refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter) override
    {
        m_window.refresh_or_mark_dirty(page, refresh_results_filter);
    }
    void apply_own_profile_change(const QString& username,
                                  const QString& full_name,
                                  const QString& gender,
                                  const QString& role) override
    {
        m_window.rights().apply_own_profile_change(username, full_name, gender, role);
    }
    void forget_remembered_session() override
    {
        m_window.rights().forget_remembered_session();
    }
    // Found by role on the kiosk tab; the result is null when that tab does not offer the role, so
    // callers must test it.
    StationSettingsPage* station_settings_page() const override
    {
        return page_role<StationSettingsPage>(m_window.kiosk_tab());
    }

private:
    // Not owned. Being a reference, it also lets the const methods above hand out non-const access
    // to the window and its parts.
    MainWindow& m_window;
};

} // namespace

// The caller owns the returned adapter but not the window behind it. The concrete class stays
// private to this file.
std::unique_ptr<SettingsCentreHost> settings_centre_host(MainWindow& window)
{
    return std::make_unique<MainWindowSettingsHost>(window);
}

} // namespace velmora::ui
