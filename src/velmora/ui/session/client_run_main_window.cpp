#include "velmora/ui/session/client_run_main_window.h"

#include <memory>
#include <optional>
#include <utility>

#include <QTabWidget>

#include "velmora/application/session_state.h"
#include "velmora/ui/settings/settings_centre_bridge.h"
#include "velmora/ui/shell/backup_jobs.h"
#include "velmora/ui/session/client_run_backend.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/main_window_settings_centre.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/periodic_central_work.h"
#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

ClientMainWindow
open_main_window(const application::Services& services, ClientBackend& backend, const application::SignedInUser& user)
{
    ClientMainWindow result;
    result.services = std::make_unique<application::Services>(services);
    auto* runner = new ManagedTaskRunner(nullptr, &result.services->session_state);
    MainWindowOptions options;
    options.ui_root_dir = backend.base_dir();
    // The session read the name in its opening job and set it on the session state just before.
    options.company_name = services.session_state.snapshot().company_name;
    options.clear_remembered_login = [&backend] {
        backend.remembered_login().clear();
    };
    const std::optional<CentralWindowLink> link = backend.central_window_link();
    WorkspacePageFactory pages = backend.workspace_pages().factory();
    // The settings centre's side of the window exists only once the window does.
    const SettingsCentreHook centre;
    options.open_settings_centre = centre.settings_centre_opener();
    options.open_dev_clock = centre.dev_clock_opener();
    auto window = std::make_unique<MainWindow>(*result.services, *runner, user, std::move(pages), std::move(options));
    // A child of the window, so it goes only after the window's own teardown has shut its jobs down.
    runner->setParent(window.get());
    // With or without a central link; the window shuts both down first when it closes.
    auto* backups = new BackupJobs(*window);
    backups->start();
    // The QR station page lends its settings group and stops its worker before a restore (the bridge's defaults).
    SettingsCentreOptions centre_options;
    centre_options.run_scheduled_backup_check = [backups] { backups->run_scheduled_backup_check(); };
    (void)centre.attach(settings_centre_host(*window), std::move(centre_options));
    if (link) {
        auto* work = new PeriodicCentralWork(*window, {link->central, link->messages, link->offers});
        work->start();
    }
    MainWindow* main = window.get();
    result.current_page = [main] {
        return main->pages().current_page();
    };
    result.active_jobs = [runner] {
        return runner->active_tasks_snapshot();
    };
    result.window = std::move(window);
    return result;
}

} // namespace velmora::ui
