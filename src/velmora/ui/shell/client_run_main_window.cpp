/*
 * Assembles the client's main window and returns it with the services it uses and two callbacks
 * for looking into it. Services and task runner come first, then the page factory, then the window
 * that takes them. If the backend has a central link, the update page is put over the factory and
 * periodic central work is started on the window.
 */
#include "velmora/ui/shell/client_run_main_window.h"

#include <optional>
#include <utility>

#include <QTabWidget>

#include "velmora/ui/markings/records_workspace_pages.h"
#include "velmora/ui/shell/client_run_backend.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/shell/update_offer_panel.h"
#include "velmora/ui/shell/workspace_tab.h"

namespace velmora::ui {
namespace {

/// `fallback` with the update page over the central link's offers.
WorkspacePageFactory with_update_page(const CentralWindowLink& link, WorkspacePageFactory fallback)
{
    // The link and the fallback are captured by value because the factory is called after this
    // function's arguments are gone.
    return [link, fallback = std::move(fallback)](
               WorkspacePage page, const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        if (page != WorkspacePage::Update) {
            return fallback(page, context, parent);
        }
        UpdateOfferPanelOptions options;
        options.launch = current_updater_launch_environment(link.updates_dir, link.database_file, link.start_detached);
        return new UpdateOfferPanel(link.offers, context.task_runner, std::move(options), parent);
    };
}

} // namespace

ClientMainWindow
open_main_window(const application::Services& services, ClientBackend& backend, const domain::Json& user)
{
    ClientMainWindow result;
    // A heap copy keeps its address when `result` is moved. The runner holds a pointer into it and
    // the window is built on it, so it must outlive both.
    result.services = std::make_unique<application::Services>(services);
    // Created without a parent because the window's constructor already needs the runner.
    auto* runner = new ManagedTaskRunner(nullptr, &result.services->session_state);
    MainWindowOptions options;
    options.ui_root_dir = backend.base_dir();
    // Holds the backend by reference, so the backend must outlive the window.
    options.clear_remembered_login = [&backend] {
        backend.remembered_login().clear();
    };
    const std::optional<CentralWindowLink> link = backend.central_window_link();
    WorkspacePageFactory pages = with_records_workspace_pages(placeholder_page_factory());
    if (link) {
        pages = with_update_page(*link, std::move(pages));
    }
    auto window = std::make_unique<MainWindow>(*result.services, *runner, user, std::move(pages), std::move(options));
    // A child of the window, so it goes only after the window's own teardown has shut its jobs down.
    runner->setParent(window.get());
    if (link) {
        // The window shuts it down first when it closes.
        auto* work = new PeriodicCentralWork(*window, {link->central, link->messages, link->offers});
        work->start();
    }
    // Moving the unique_ptr below does not move the window itself, so this pointer stays good.
    // Both callbacks may be used only while the window lives, as the runner is its child.
    MainWindow* main = window.get();
    result.current_page = [main] {
        return main->tabs()->currentWidget();
    };
    result.active_jobs = [runner] {
        return runner->active_tasks_snapshot();
    };
    result.window = std::move(window);
    return result;
}

} // namespace velmora::ui
