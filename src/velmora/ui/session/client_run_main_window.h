#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/foundation/task_runner.h"

namespace velmora::ui {

class ClientBackend;

/// The main window as the client run sees it.
struct ClientMainWindow
{
    /// What the window was built on; it keeps a reference, so this lives as long as the window.
    std::unique_ptr<application::Services> services;
    std::unique_ptr<QWidget> window;
    /// The page shown in the window's tabs, or null.
    std::function<QWidget*()> current_page;
    /// The background jobs of the window's task runner.
    std::function<std::vector<TaskSnapshot>()> active_jobs;
};

/// Builds the main window with its task runner for the signed-in user; not shown yet. Closing it ends the
/// event loop.
ClientMainWindow
open_main_window(const application::Services& services, ClientBackend& backend, const application::SignedInUser& user);

} // namespace velmora::ui
