/*
 * Registers the factory that, given a window's context, builds a dashboard tab over its services
 * and a negotiation source the tab's options own.
 */
#include "velmora/ui/dashboard/dashboard_pages.h"

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/ui/dashboard/dashboard_tab.h"

namespace velmora::ui {

void build_dashboard_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Dashboard, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const application::Services& services = context.services;
        std::shared_ptr<DashboardNegotiationSource> negotiation = make_dashboard_negotiation_source(services.dashboard);
        // Bound before the move below: moving the shared_ptr empties it but leaves the object in
        // place, so the reference holds while the options keep it.
        DashboardNegotiationSource& source = *negotiation;
        DashboardTabOptions options;
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.on_open_event_requested = context.on_open_event_requested;
        options.owned_negotiation = std::move(negotiation);
        options.query_bus = &services.query_bus;
        return new DashboardTab(source, services.clock, context.user, parent, std::move(options));
    });
}

} // namespace velmora::ui
