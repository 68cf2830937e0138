#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include <QString>

#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QTabWidget;
class QWidget;

namespace velmora::ui {

class UiPrompts;
enum class ChangeKind;

/// The window's pages in its tab widget: which page sits at which index, which were built and loaded and which wait
/// for a reload, and every call into a page guarded (a failure is logged; a failed refresh is also shown in an "Error
/// interno" box). A page whose builder throws is logged, told once in that box and replaced in its slot by a notice
/// naming its section and the error, never built again. A page built when shown holds its tab with an empty slot until
/// it is asked for, or until the turn of the event loop after its slot is first drawn, and shows in the turn after
/// that: the turn that shows the slot stays short, no turn both makes and lays out a whole page, and a load asked for
/// meanwhile runs once the page is built. The window decides when; this knows how. UI thread only.
class PageHost
{
public:
    /// The tab widget, the prompts and the boxes' parent must outlive this object.
    PageHost(QTabWidget& tabs, UiPrompts& prompts, QWidget* box_parent);

    /// Called once for each page built when shown, right after it is built, to give it the window's current state.
    using BuiltHook = std::function<void(WorkspacePage page, WorkspaceTab& tab)>;

    /// Builds the pages through `factory` (placeholders when empty) and adds those it gives; the settings page's
    /// tab stays hidden (the gear opens it). The pages of `built_when_shown` get a tab at once and are built in the
    /// turn after their slot is first drawn (or at their first `page` call): a null from the factory then gives a
    /// placeholder, as their tab exists.
    /// `context` and `factory` are kept for them.
    void build(WorkspacePageFactory factory,
               const WorkspacePageContext& context,
               const std::set<WorkspacePage>& built_when_shown = {});
    void set_built_hook(BuiltHook hook)
    {
        m_built_hook = std::move(hook);
    }

    /// The page, built and shown with its slot now when it waited for its first show; null when the factory left it
    /// out.
    WorkspaceTab* page(WorkspacePage page);
    /// From now on a page not built yet stays unbuilt (its tab keeps the empty slot): the window is closing.
    void stop_building()
    {
        m_factory = nullptr;
    }
    /// The page when it is built; null while it waits for its first show.
    WorkspaceTab* built_page(WorkspacePage page) const;
    bool is_built(WorkspacePage page) const
    {
        return built_page(page) != nullptr;
    }
    /// The page's position in the tab widget; -1 when absent.
    int index_of(WorkspacePage page) const;
    /// The page at that position; none for a position without one.
    std::optional<WorkspacePage> page_at(int index) const;
    bool is_loaded(WorkspacePage page) const;
    bool is_dirty(WorkspacePage page) const;
    /// The page shown; null when it is not built yet.
    WorkspaceTab* current_page() const;

    /// Loads the page at `index` unless it was loaded and nothing changed since (the results page's employee filter
    /// first). A page not built yet is loaded once it is, if it is still the page shown then.
    void ensure_loaded(int index);
    /// The current page is refreshed in the background now (the results page's filter too when asked), or loaded
    /// once it is built; any other is marked to reload when next shown.
    void refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter);
    /// Every data page (the results page's filter too), each refreshed or marked as above.
    void refresh_all();
    /// The pages the change concerns, each refreshed or marked as above (the results page with its filter).
    void apply_change(ChangeKind kind);

    /// Calls the page when it is built and offers `operation`; a failure is logged.
    void call(WorkspacePage page, WorkspaceOperation operation, const std::function<void(WorkspaceTab&)>& call);
    /// Calls the page's `Role` when it is built and has it; a failure is logged.
    template <typename Role>
    void call_role(WorkspacePage page, const std::function<void(Role&)>& call)
    {
        if (Role* role = page_role<Role>(built_page(page))) {
            guarded(page, [&call, role] { call(*role); });
        }
    }
    /// Runs a call into the page; a failure is logged with the page's tag.
    void guarded(WorkspacePage page, const std::function<void()>& call);
    /// Runs `operation`; a failure is logged and shown in the "Error interno" box naming `label`.
    void safe_call(const QString& label, const std::function<void()>& operation);

private:
    void refresh(WorkspaceTab* tab, const QString& tag, bool background);
    /// Builds a page that waits in its slot, shown with the slot at once or in the next turn of the event loop.
    WorkspaceTab* build_into_slot(WorkspacePage page, bool show_now);
    /// The widget the tab widget holds for the page: the page itself, or the slot it is built into.
    QWidget* holder(WorkspacePage page) const;
    /// True for a page that holds its tab with a slot and is built later.
    bool waits_for_build(WorkspacePage page) const;
    void refresh_results_filter(WorkspaceTab* tab);

    QTabWidget& m_tabs;
    UiPrompts& m_prompts;
    QWidget* m_box_parent;
    std::array<WorkspaceTab*, kWorkspacePageCount> m_pages{};
    std::array<QWidget*, kWorkspacePageCount> m_slots{};
    WorkspacePageFactory m_factory;
    std::optional<WorkspacePageContext> m_context;
    BuiltHook m_built_hook;
    std::set<WorkspacePage> m_loaded;
    std::set<WorkspacePage> m_dirty;
    /// Pages asked to load before they were built.
    std::set<WorkspacePage> m_load_when_built;
};

} // namespace velmora::ui
