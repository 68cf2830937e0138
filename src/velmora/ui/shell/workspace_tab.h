#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QString>
#include <QWidget>

#include "velmora/domain/json.h"

namespace velmora::application {
struct Services;
} // namespace velmora::application

namespace velmora::ui {

class ManagedTaskRunner;

/// The workspace pages of the main window, valued by their position in its tab widget.
enum class WorkspacePage
{
    Dashboard = 0,
    Events = 1,
    Employees = 2,
    Schedules = 3,
    Results = 4,
    Audit = 5,
    Kiosk = 6,
    Update = 7,
    Settings = 8,
};

inline constexpr int kWorkspacePageCount = 9;

/// Every page in tab order.
inline constexpr std::array<WorkspacePage, kWorkspacePageCount> ALL_WORKSPACE_PAGES{WorkspacePage::Dashboard,
                                                                                    WorkspacePage::Events,
                                                                                    WorkspacePage::Employees,
                                                                                    WorkspacePage::Schedules,
                                                                                    WorkspacePage::Results,
                                                                                    WorkspacePage::Audit,
                                                                                    WorkspacePage::Kiosk,
                                                                                    WorkspacePage::Update,
                                                                                    WorkspacePage::Settings};

/// The tab label ("Dashboard", "Marcaciones", ...).
QString workspace_page_label(WorkspacePage page);
/// The tag of the page's guarded calls in logs and error boxes ("dashboard_tab", ...); "tab[{index}]" for the QR
/// station and update pages, which have no tag of their own.
QString workspace_page_tag(WorkspacePage page);
/// The short explanation of the section header's help button; empty for a page without one.
QString workspace_page_explanation(WorkspacePage page);

/// The operations the main window may call on a page. A page offers any subset.
enum class WorkspaceOperation
{
    RefreshData,
    RefreshDataSilently,
    ApplyZoomLayout,
    Shutdown,
    SetPermissions,
    SetCostVisibility,
    SetOvertimeNegotiationPermission,
    ApplyThemeProfile,
    FocusEvent,
    RefreshEmployeeFilter,
    SetThemeProfile,
    RefreshMobileCompanyCode,
    RefreshGeofenceForm,
    RefreshGeofenceCatalog,
};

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

/// A page hosted by the main window. Every operation does nothing by default; the window calls one only when
/// `offers` says so (a silent refresh falls back to `refresh_data`). Operations may throw: the window catches, logs
/// and shows the failure, and goes on with the other pages.
class WorkspaceTab : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual bool offers(WorkspaceOperation operation) const;

    /// Reload with the usual loading feedback; may start a background job and return at once.
    virtual void refresh_data();
    /// Reload without loading indicators or messages about the load itself.
    virtual void refresh_data_silently();
    /// Adapt spacing, widths and row heights; the page clamps the percent to 80..170 itself.
    virtual void apply_zoom_layout(int zoom_percent);
    /// Stop timers, deferred callbacks, open dialogs and jobs; repeated calls do nothing.
    virtual void shutdown();
    /// Show or hide creation and edit actions; reload when already loaded and a flag changed.
    virtual void set_permissions(const WorkspacePermissions& permissions);
    virtual void set_cost_visibility(bool visible);
    virtual void set_overtime_negotiation_permission(bool allowed);
    virtual void apply_theme_profile(const QString& profile);
    /// Reload, then select and scroll to the marking, or tell the user it is not in the recent list.
    virtual void focus_event(std::int64_t event_id);
    /// Rebuild the employee selector, keeping the selected employee.
    virtual void refresh_employee_filter();
    /// Show the profile as the selected one.
    virtual void set_theme_profile(const QString& profile);
    virtual void refresh_mobile_company_code();
    virtual void refresh_geofence_form();
    virtual void refresh_geofence_catalog();
};

/// What a page is built with. The callbacks lead back to the window that builds the page and live as long as it.
struct WorkspacePageContext
{
    const application::Services& services;
    ManagedTaskRunner& task_runner;
    /// The window's own copy of the signed-in user record.
    const domain::Json& current_user;
    std::function<void()> on_structure_changed;
    std::function<void()> on_attendance_changed;
    std::function<void(std::int64_t)> on_open_event_requested;
    std::function<void(const QString&)> on_company_name_changed;
    /// Applies a profile to the window without storing it.
    std::function<void(const QString&)> on_theme_changed;
};

/// Builds one page as a child of `parent`, with autoload off (the window loads it when first shown). Null leaves the
/// page out of the window. A page constructor that throws ends the window's construction.
using WorkspacePageFactory =
    std::function<WorkspaceTab*(WorkspacePage page, const WorkspacePageContext& context, QWidget* parent)>;

/// A page whose workspace is not available in this build: it names its section and offers no operation.
class PlaceholderWorkspaceTab : public WorkspaceTab
{
    Q_OBJECT

public:
    PlaceholderWorkspaceTab(WorkspacePage page, QWidget* parent = nullptr);
};

/// Builds a placeholder for every page.
WorkspacePageFactory placeholder_page_factory();

} // namespace velmora::ui
