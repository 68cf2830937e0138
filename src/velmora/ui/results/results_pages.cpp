/*
 * Registers a factory for the results page. The factory makes a ResultsTab out of the services and
 * callbacks in the workspace context, and the tab becomes a child of the widget passed in.
 */
#include "velmora/ui/results/results_pages.h"

#include <utility>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/ui/results/results_tab.h"

namespace velmora::ui {

void build_results_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Results, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const application::Services& services = context.services;
        ResultsTabOptions options;
        // The constructor then starts no load and leaves the employee filter unfilled, so both
        // wait for a later refresh call.
        options.autoload = false;
        // The tab keeps these as plain pointers, so the services must outlive it.
        options.clock = &services.clock;
        options.sharing = &services.report_sharing;
        options.consent_settings = &services.settings;
        return new ResultsTab(services.reports,
                              services.processing,
                              services.employees,
                              context.user,
                              context.on_attendance_changed,
                              context.task_runner,
                              parent,
                              std::move(options));
    });
}

} // namespace velmora::ui
