/*
 * Builds four of the workspace's pages from the services and callbacks in a context, and wraps
 * another factory so that these pages take precedence over it. A null result means "not one of
 * mine" and is what hands a page on to the wrapped factory.
 */
#include "velmora/ui/markings/records_workspace_pages.h"

#include <utility>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/ui/audit/audit_tab.h"
#include "velmora/ui/markings/events_tab.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/schedules/schedules_tab.h"
#include "velmora/ui/shell/permission_gates.h"

namespace velmora::ui {

// Each case turns autoload off and fills only the options its tab takes; the pointers among them
// refer to objects of the context or its services, not to copies. The new tab gets `parent` as its
// parent.
WorkspaceTab* build_records_workspace_page(WorkspacePage page, const WorkspacePageContext& context, QWidget* parent)
{
    const application::Services& services = context.services;
    switch (page) {
    case WorkspacePage::Events: {
        EventsTabOptions options;
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.session_state = &services.session_state;
        options.clock = &services.clock;
        return new EventsTab(
            services.events, services.employees, context.current_user, context.on_attendance_changed, parent, options);
    }
    // Schedules report through the structure callback, while events and results use the attendance
    // one; the audit page gets no callback.
    case WorkspacePage::Schedules: {
        SchedulesTabOptions options;
        options.autoload = false;
        options.clock = &services.clock;
        return new SchedulesTab(services.schedules,
                                services.auth,
                                &services.settings,
                                signed_in_user_id(context.current_user),
                                context.on_structure_changed,
                                context.task_runner,
                                parent,
                                options);
    }
    case WorkspacePage::Results: {
        ResultsTabOptions options;
        options.autoload = false;
        options.clock = &services.clock;
        options.sharing = &services.report_sharing;
        options.consent_settings = &services.settings;
        return new ResultsTab(services.reports,
                              services.processing,
                              services.employees,
                              signed_in_user_id(context.current_user),
                              context.on_attendance_changed,
                              context.task_runner,
                              parent,
                              options);
    }
    case WorkspacePage::Audit: {
        AuditTabOptions options;
        options.autoload = false;
        options.task_runner = &context.task_runner;
        return new AuditTab(services.audit, parent, std::move(options));
    }
    // Null is the signal the wrapping factory relies on, so a page added to the enum falls through
    // to the fallback until it gets a case here.
    default:
        return nullptr;
    }
}

// The returned factory owns `fallback`, moved into the closure, so it can outlive this call.
WorkspacePageFactory with_records_workspace_pages(WorkspacePageFactory fallback)
{
    return [fallback = std::move(fallback)](
               WorkspacePage page, const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        if (WorkspaceTab* built = build_records_workspace_page(page, context, parent)) {
            return built;
        }
        // An empty fallback is allowed: calling it would throw, so unknown pages give null
        // instead.
        return fallback ? fallback(page, context, parent) : nullptr;
    };
}

} // namespace velmora::ui
