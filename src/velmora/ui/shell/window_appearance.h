#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QVariant>

#include "velmora/ui/shell/profile_application.h"
#include "velmora/ui/shell/window_shell.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QHBoxLayout;
class QLabel;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace velmora::ui {

class ManagedViewLifecycle;
class PageHost;
class Sidebar;
class TopBar;
class WindowSettingsWriter;
class ZoomRequestQueue;

/// The widgets of a window whose looks a `WindowAppearance` keeps. All must outlive it.
struct WindowAppearanceParts
{
    QWidget& window;
    QVBoxLayout& central_layout;
    QHBoxLayout& shell_layout;
    QVBoxLayout& content_layout;
    Sidebar& sidebar;
    TopBar& top_bar;
    /// Starts past the sidebar's collapse button, which hangs over it.
    QLabel& close_notice;
    /// The pages' host: its left margin keeps the pages past the collapse button.
    QVBoxLayout& pages_layout;
    QTabWidget& tabs;
    PageHost& pages;
    ManagedViewLifecycle& lifecycle;
    /// The folder the user-interface folder is looked up under.
    std::filesystem::path ui_root_dir;
};

/// The parts of `window` framed by `shell`.
WindowAppearanceParts appearance_parts(QWidget& window,
                                       const WindowShell& shell,
                                       PageHost& pages,
                                       ManagedViewLifecycle& lifecycle,
                                       std::filesystem::path ui_root_dir);

/// What the appearance asks of the window it serves.
struct WindowAppearanceHooks
{
    /// True once the window closes: nothing is applied or stored after that.
    std::function<bool()> closing;
    /// The header of the current page is laid out again (its title depends on the profile).
    std::function<void()> header_changed;
};

/// A window's looks: the visual profile and its premium blend distance, the sidebar's collapse, the zoom (buttons,
/// shortcuts and coalesced requests) and the layout that follows them. The user's choices are stored through the
/// settings writer, in jobs; a profile switch or preview stores nothing. UI thread only.
class WindowAppearance : public QObject
{
    Q_OBJECT

public:
    /// Wires the top bar's zoom buttons, the sidebar's collapse button and the zoom shortcuts of `parts.window`.
    /// Until `start`, the window shows "classic" at 100 %.
    WindowAppearance(const WindowAppearanceParts& parts,
                     WindowAppearanceHooks hooks,
                     std::unique_ptr<WindowSettingsWriter> writer,
                     QObject* parent = nullptr);
    ~WindowAppearance() override;

    /// Lays the window out in the look it opens with; stores nothing.
    void start(const StartLook& look);

    const QString& theme_profile() const
    {
        return m_theme_profile;
    }
    int premium_blend_distance() const
    {
        return m_premium_blend_distance;
    }
    int zoom_percent() const
    {
        return m_zoom_percent;
    }
    bool sidebar_collapsed() const
    {
        return m_sidebar_collapsed;
    }
    /// True while a stored setting waits for the running write of the same setting.
    bool is_store_waiting(const char* key) const;

    void apply_theme_profile(const QString& profile, bool persist = true);
    /// The settings centre's live preview: nothing stored; a changed profile takes the full path, a changed blend
    /// distance alone only reloads the stylesheet and re-colours sidebar, icons and tooltips.
    void preview_look(const QString& profile, const QVariant& blend_distance);
    /// Taken by the next stylesheet load; stored by whoever chose it.
    void set_premium_blend_distance(int distance)
    {
        m_premium_blend_distance = distance;
    }

    void set_sidebar_collapsed(bool collapsed, bool persist);
    void toggle_sidebar_collapsed();
    void apply_sidebar_visual_state();
    /// Marks the page at `index` in the sidebar in the profile's colours.
    void sync_sidebar_selection(int index);

    void zoom_in();
    void zoom_out();
    void zoom_reset();
    /// Queues the target (normalised) and shows it at once; applied after the coalescing wait.
    void request_zoom(int target_percent, bool persist);
    /// Applies the zoom now; an unchanged zoom is only stored (when asked) unless `force`.
    void apply_zoom(int target_percent, bool persist, bool force);
    /// Drops a queued zoom; the window closes.
    void cancel_pending_zoom();

    /// A page built after the window was laid out takes the profile, zoom, icons and tooltips the others have.
    void dress_page(WorkspacePage page, WorkspaceTab& tab);

    /// The window's size changed.
    void window_resized();
    void refresh_top_header_geometry();

private:
    void install_shortcuts();
    void apply_layout_density();
    void apply_zoom_adaptive_layout();
    void size_shell_controls();
    void apply_zoom_to_pages();
    void position_sidebar_toggle();
    void sync_sidebar_identity();
    void reload_stylesheet();
    bool closing() const;

    WindowAppearanceParts m_parts;
    WindowAppearanceHooks m_hooks;
    std::unique_ptr<WindowSettingsWriter> m_writer;
    ZoomRequestQueue* m_zoom_requests = nullptr;

    QString m_theme_profile = QStringLiteral("classic");
    int m_premium_blend_distance = 100;
    int m_zoom_percent = 100;
    bool m_sidebar_collapsed = false;
    /// The collapse state the user chose: a profile switch restores it without a read.
    bool m_stored_sidebar_collapsed = false;
};

} // namespace velmora::ui
