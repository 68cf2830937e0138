#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

class WorkspaceTab;

// What only some pages do. A page takes a role by also deriving from its interface; the window finds it with
// `page_role` and leaves pages without it alone. Operations may throw like the page's own.

/// The rights a page gets from the signed-in user's permission map; each page reads only its own flags (markings:
/// create, edit, void without reason; employees: create, edit; schedules: manage).
struct WorkspacePermissions
{
    bool can_create = false;
    bool can_edit = false;
    bool can_void_without_reason = false;
    bool can_manage = false;

    bool operator==(const WorkspacePermissions&) const = default;
};

/// Markings, employees, schedules.
class PermissionedPage
{
public:
    virtual ~PermissionedPage() = default;
    /// Show or hide creation and edit actions; reload when already loaded and a flag changed.
    virtual void set_permissions(const WorkspacePermissions& permissions) = 0;
};

/// Dashboard, results.
class CostVisibilityPage
{
public:
    virtual ~CostVisibilityPage() = default;
    virtual void set_cost_visibility(bool visible) = 0;
};

/// Dashboard.
class OvertimeNegotiationPage
{
public:
    virtual ~OvertimeNegotiationPage() = default;
    virtual void set_overtime_negotiation_permission(bool allowed) = 0;
};

/// A page that paints part of itself per visual profile (dashboard).
class ThemedPage
{
public:
    virtual ~ThemedPage() = default;
    virtual void apply_theme_profile(const QString& profile) = 0;
};

/// A page that lets the user choose the visual profile (settings).
class ProfileChooserPage
{
public:
    virtual ~ProfileChooserPage() = default;
    /// Show the profile as the selected one.
    virtual void set_theme_profile(const QString& profile) = 0;
};

/// Markings.
class EventFocusPage
{
public:
    virtual ~EventFocusPage() = default;
    /// Reload, then select and scroll to the marking, or tell the user it is not in the recent list.
    virtual void focus_event(std::int64_t event_id) = 0;
};

/// A page with an employee selector (results).
class EmployeeFilterPage
{
public:
    virtual ~EmployeeFilterPage() = default;
    /// Rebuild the employee selector, keeping the selected employee.
    virtual void refresh_employee_filter() = 0;
};

/// The QR station page: what the central link's refresh changes.
class StationSetupPage
{
public:
    virtual ~StationSetupPage() = default;
    virtual void refresh_mobile_company_code() = 0;
    virtual void refresh_geofence_form() = 0;
    virtual void refresh_geofence_catalog() = 0;
};

/// The QR station page as the settings centre borrows it: its settings group, lent while the centre is open, and its
/// worker, which a restore ends first so no other process writes the database being replaced.
class StationSettingsPage
{
public:
    virtual ~StationSettingsPage() = default;
    /// The group, made visible and ready to be placed elsewhere.
    virtual QWidget* station_settings_widget() = 0;
    /// Takes the group back into the page's hidden holder.
    virtual void restore_station_settings_widget() = 0;
    /// Ends the worker without a relaunch; `stopped` runs once no worker runs (at once when none did).
    virtual void stop_kiosk_worker(std::function<void()> stopped) = 0;
};

/// The page's `Role`, or null when it has none (or there is no page).
template <typename Role>
Role* page_role(WorkspaceTab* page)
{
    return dynamic_cast<Role*>(page);
}

} // namespace velmora::ui
