/*
 * Registers the factory that builds the events page.
 */
#include "velmora/ui/markings/markings_pages.h"

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/ui/markings/events_tab.h"

namespace velmora::ui {

// The lambda captures nothing: services, user and callback come from the context of each call. The
// options carry addresses, not copies, of the runner, session state and clock.
void build_markings_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Events, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const application::Services& services = context.services;
        EventsTabOptions options;
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.session_state = &services.session_state;
        options.clock = &services.clock;
        return new EventsTab(
            services.events, services.employees, context.user, context.on_attendance_changed, parent, options);
    });
}

} // namespace velmora::ui
