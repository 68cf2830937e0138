/*
 * Registers the factory that makes the schedules tab from the workspace context's services, user,
 * change callback and task runner.
 */
#include "velmora/ui/schedules/schedules_pages.h"

#include <optional>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/ui/schedules/schedules_tab.h"

namespace velmora::ui {

void build_schedules_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Schedules, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const application::Services& services = context.services;
        SchedulesTabOptions options;
        // Building the page loads nothing; the rows wait for a call to `refresh_data`.
        options.autoload = false;
        // Only the address is passed on, so the services' clock must outlive the tab.
        options.clock = &services.clock;
        return new SchedulesTab(services.schedules,
                                services.auth,
                                &services.settings,
                                context.user,
                                context.on_structure_changed,
                                context.task_runner,
                                parent,
                                options);
    });
}

} // namespace velmora::ui
