#pragma once

class QHBoxLayout;
class QLabel;
class QMainWindow;
class QTabWidget;
class QVBoxLayout;

namespace velmora::ui {

class Sidebar;
class TopBar;

/// The main window's frame, owned by the window: the sidebar on the left; on the right the top bar, the closing
/// notice (hidden) and the pages' tab widget in a host whose margins keep it clear of the sidebar's collapse button.
struct WindowShell
{
    QVBoxLayout* central_layout = nullptr;
    QHBoxLayout* shell_layout = nullptr;
    QVBoxLayout* content_layout = nullptr;
    Sidebar* sidebar = nullptr;
    TopBar* top_bar = nullptr;
    QLabel* close_notice = nullptr;
    QVBoxLayout* pages_layout = nullptr;
    QTabWidget* tabs = nullptr;
};

/// Builds the frame as `window`'s central widget, in "classic" spacing until a profile is applied; the sidebar's
/// collapse button is moved onto the shell, over the sidebar's edge. Connects nothing.
WindowShell build_window_shell(QMainWindow& window, bool development_clock);

} // namespace velmora::ui
