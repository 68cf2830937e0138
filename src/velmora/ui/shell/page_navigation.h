#pragma once

#include <cstdint>
#include <functional>

#include <QObject>

#include "velmora/application/services/accounts/login_service.h"

class QTabWidget;
class QTimer;
class QWidget;

namespace velmora::application {
class AppClock;
} // namespace velmora::application

namespace velmora::ui {

class PageHost;
class Sidebar;
class TopBar;
class UiPrompts;
class UserRights;
class WindowAppearance;

/// What the navigation works on. All must outlive it.
struct PageNavigationParts
{
    /// Its title heads a page without a tab text; the boxes' parent.
    QWidget& window;
    QTabWidget& tabs;
    Sidebar& sidebar;
    TopBar& top_bar;
    PageHost& pages;
    WindowAppearance& appearance;
    UserRights& rights;
    const application::SignedInUser& user;
    application::AppClock& clock;
    UiPrompts& prompts;
    /// True once the window closes.
    std::function<bool()> closing;
};

/// Which page the window shows: the sidebar's rows (the pages the rights open) and its requests, the tab switches
/// with the settings page's password gate, the section header (the dashboard's greeting, renewed every minute), the
/// start at the dashboard and the jump to a marking the dashboard asks for. Pages load when first shown or when
/// marked for reload. UI thread only.
class PageNavigation : public QObject
{
    Q_OBJECT

public:
    static constexpr int kGreetingIntervalMs = 60000;

    /// Connects the sidebar and the tab widget and starts the greeting's timer.
    explicit PageNavigation(PageNavigationParts parts, QObject* parent = nullptr);

    /// Lists the pages the user may open, each with its tab's index; the selection follows the current page.
    void populate_sidebar_nav();
    /// Writes the header for the page at `index`: the greeting on the dashboard, else the tab's text; its help.
    void update_top_header_for_tab(int index);
    /// Shows the dashboard (loading it) as the window opens.
    void open_dashboard_initially();
    /// Shows the markings page focused on the marking; a failure is logged and shown in an "Error" box.
    void open_event_from_dashboard(std::int64_t event_id);
    /// The greeting is no longer renewed.
    void stop();

private:
    void on_tab_changed(int index);

    PageNavigationParts m_parts;
    QTimer* m_greeting_timer = nullptr;
    int m_last_non_settings_index = 0;
    bool m_settings_guard_busy = false;
};

} // namespace velmora::ui
