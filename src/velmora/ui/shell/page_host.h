#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>

#include <QString>

#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QTabWidget;
class QWidget;

namespace velmora::ui {

class UiPrompts;

/// The window's pages in its tab widget: which page sits at which index, which were loaded and which wait for a
/// reload, and every call into a page guarded (a failure is logged; a failed refresh is also shown in an "Error
/// interno" box). The window decides when; this knows how. UI thread only.
class PageHost
{
public:
    /// The tab widget, the prompts and the boxes' parent must outlive this object.
    PageHost(QTabWidget& tabs, UiPrompts& prompts, QWidget* box_parent);

    /// Builds every page through `factory` (placeholders when empty) and adds those it gives; the settings page's
    /// tab stays hidden (the gear opens it).
    void build(WorkspacePageFactory factory, const WorkspacePageContext& context);

    /// The page, or null when the factory left it out.
    WorkspaceTab* page(WorkspacePage page) const;
    /// The page's position in the tab widget; -1 when absent.
    int index_of(WorkspacePage page) const;
    /// The page at that position; none for a position without one.
    std::optional<WorkspacePage> page_at(int index) const;
    bool is_loaded(WorkspacePage page) const;
    bool is_dirty(WorkspacePage page) const;

    /// Loads the page at `index` unless it was loaded and nothing changed since (the results page's employee filter
    /// first).
    void ensure_loaded(int index);
    /// The current page is refreshed in the background now (the results page's filter too when asked); any other is
    /// marked to reload when next shown.
    void refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter);

    /// Calls the page when it offers `operation`; a failure is logged.
    void call(WorkspacePage page, WorkspaceOperation operation, const std::function<void(WorkspaceTab&)>& call);
    /// Calls the page's `Role` when it has it; a failure is logged.
    template <typename Role>
    void call_role(WorkspacePage page, const std::function<void(Role&)>& call)
    {
        if (Role* role = page_role<Role>(this->page(page))) {
            guarded(page, [&call, role] { call(*role); });
        }
    }
    /// Runs a call into the page; a failure is logged with the page's tag.
    void guarded(WorkspacePage page, const std::function<void()>& call);
    /// Runs `operation`; a failure is logged and shown in the "Error interno" box naming `label`.
    void safe_call(const QString& label, const std::function<void()>& operation);

private:
    void refresh(WorkspaceTab* tab, const QString& tag, bool background);
    void refresh_results_filter(WorkspaceTab* tab);

    QTabWidget& m_tabs;
    UiPrompts& m_prompts;
    QWidget* m_box_parent;
    std::array<WorkspaceTab*, kWorkspacePageCount> m_pages{};
    std::set<WorkspacePage> m_loaded;
    std::set<WorkspacePage> m_dirty;
};

} // namespace velmora::ui
