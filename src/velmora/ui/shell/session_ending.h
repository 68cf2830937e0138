#pragma once

#include <functional>

#include <QObject>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"

class QMainWindow;
class QPoint;

namespace velmora::ui {

class ChangeCoalescer;
class ManagedTaskScope;
class ManagedViewLifecycle;
class PageHost;
class PageNavigation;
class ServiceJobs;
class Sidebar;
class TopBar;
class UiPrompts;
class WindowAppearance;

/// What the session's end works on. All must outlive it.
struct SessionEndingParts
{
    /// Its background owners are found among its children; the boxes' and the menu's parent.
    QMainWindow& window;
    const application::Services& services;
    /// The window's record of who signed in: the logout empties its token.
    application::SignedInUser& user;
    UiPrompts& prompts;
    ServiceJobs& jobs;
    Sidebar& sidebar;
    TopBar& top_bar;
    WindowAppearance& appearance;
    PageNavigation& navigation;
    ChangeCoalescer& changes;
    ManagedViewLifecycle& lifecycle;
    PageHost& pages;
    ManagedTaskScope& task_scope;
};

/// What the session's end asks of the window.
struct SessionEndingHooks
{
    /// True once the window closes.
    std::function<bool()> closing;
    /// Forgets the remembered login and throws when it cannot; empty means the central recovery service's.
    std::function<void()> clear_remembered_login;
    /// Ends the program after a logout; empty means quitting the application.
    std::function<void()> quit_application;
};

/// How the window's session ends: the logout that the user card's menu offers (the greeting's, where the profile
/// hides the card), and the work the window stops as it closes (the close coordinator decides when it may). UI
/// thread only.
class SessionEnding : public QObject
{
    Q_OBJECT

public:
    /// Connects the user card's and the greeting's menus.
    SessionEnding(SessionEndingParts parts, SessionEndingHooks hooks, QObject* parent = nullptr);

    /// After a confirmation: forgets the remembered login, revokes the session ("USER_LOGOUT") and quits; a failure
    /// keeps the user signed in and says so.
    void logout();
    /// The close coordinator's first step: timers, background owners, pages and the task scope stop.
    void stop_work_for_close();

private:
    void show_user_menu(const QPoint& global_position);

    SessionEndingParts m_parts;
    SessionEndingHooks m_hooks;
};

} // namespace velmora::ui
