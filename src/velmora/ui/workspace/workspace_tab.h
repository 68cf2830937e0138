#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QString>
#include <QWidget>

namespace velmora::application {
struct Services;
struct SignedInUser;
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

/// The operations every page may offer; the window calls one only when the page offers it. Page-specific operations
/// are the roles of workspace_roles.h.
enum class WorkspaceOperation
{
    RefreshData,
    RefreshDataSilently,
    ApplyZoomLayout,
    Shutdown,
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
};

/// What a page is built with. The callbacks lead back to the window that builds the page and live as long as it.
struct WorkspacePageContext
{
    const application::Services& services;
    ManagedTaskRunner& task_runner;
    /// Who signed in (the window's own copy).
    const application::SignedInUser& user;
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

/// Builds one page of a workspace as a child of `parent` (autoload off); null leaves the page out of the window.
using WorkspacePageBuilder = std::function<WorkspaceTab*(const WorkspacePageContext& context, QWidget* parent)>;

/// The pages the window will host: a placeholder in every slot until a workspace plugs its builder in. Each workspace
/// folder has one `build_<workspace>_pages(WorkspacePageSet&)`; the desktop entry calls them once, in one place.
class WorkspacePageSet
{
public:
    /// Replaces what the slot builds; a later plug of the same page wins.
    void plug(WorkspacePage page, WorkspacePageBuilder builder);
    bool plugged(WorkspacePage page) const;
    /// The window's factory over the builders plugged so far.
    WorkspacePageFactory factory() const;

private:
    std::array<WorkspacePageBuilder, kWorkspacePageCount> m_builders{};
};

} // namespace velmora::ui
