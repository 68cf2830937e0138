#include "velmora/ui/employees/employees_pages.h"

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/employees/employees_tab.h"

namespace velmora::ui {

void build_employees_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Employees, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const application::Services& services = context.services;
        EmployeesTabOptions options;
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.session_state = &services.session_state;
        options.clock = &services.clock;
        options.actor_user_id = context.user.user_id;
        options.on_data_changed = context.on_structure_changed;
        options.on_open_event_requested = context.on_open_event_requested;
        return new EmployeesTab(EmployeesTabServices{services.employees,
                                                     services.assignments,
                                                     services.schedules,
                                                     services.settings,
                                                     services.employee_leaves,
                                                     &services.mobile_account_activation},
                                std::move(options),
                                parent);
    });
}

} // namespace velmora::ui
