/*
 * Registers the factory that builds the employees page and connects it to the workspace window.
 * The factory takes the services, the task runner, the signed-in user and the window's callbacks
 * from the page context and puts them in the tab's options. From the tab, a row's calendar action
 * goes through `open_calendar`, which turns the directory row into the calendar's own types and
 * opens the calendar with them. The calendar also receives a leave editor that runs the employee
 * leave dialog and reports its result as a `LeaveEditorOutcome`.
 */
#include "velmora/ui/employees/employees_pages.h"

#include <memory>
#include <utility>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/employees/employee_leave_dialog.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {
namespace {

// The calendar edits leave periods through the employees workspace's own form.
LeaveEditorRunner leave_editor(UiPrompts& prompts, const support::Clock* clock)
{
    // The returned function borrows both the prompts and the clock, so they have to outlive every
    // copy of it. The dialog lives on the stack for one modal run, which is why the outcome
    // carries copies of its values.
    return [&prompts, clock](const LeaveEditorRequest& request, QWidget* parent) {
        LeaveDialogOptions options;
        options.dialog_title = request.title;
        options.save_label = request.save_label;
        options.show_delete = request.show_delete;
        options.clock = clock;
        EmployeeLeaveDialog dialog(request.employee_label, prompts, options, parent);
        // Without values the dialog keeps the state its constructor gave it. The values go in by
        // position, so the start and end dates must keep this order.
        if (request.values) {
            dialog.set_payload({request.values->leave_type,
                                request.values->starts_on,
                                request.values->ends_on,
                                request.values->reason});
        }
        LeaveEditorOutcome outcome;
        const int result = dialog.exec();
        // The payload is read while the dialog still exists and whatever the result was. A
        // cancelled dialog therefore also returns values, and the caller has to look at `kind`
        // before using them.
        const LeavePayload payload = dialog.get_payload();
        outcome.values = {payload.leave_type, payload.starts_on, payload.ends_on, payload.reason};
        // The delete code is tested beside Qt's own results. Anything else, such as a rejected
        // dialog, leaves `kind` at its default.
        if (result == EmployeeLeaveDialog::DELETE_RESULT) {
            outcome.kind = LeaveEditorOutcome::Kind::DELETED;
        } else if (result == QDialog::Accepted) {
            outcome.kind = LeaveEditorOutcome::Kind::ACCEPTED;
        }
        return outcome;
    };
}

} // namespace

void build_employees_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Employees, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        const application::Services& services = context.services;
        EmployeesTabOptions options;
        // Construction starts no load; the rows arrive with the first call to `refresh_data`.
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.session_state = &services.session_state;
        options.clock = &services.clock;
        options.actor_user_id = context.user.user_id;
        options.on_data_changed = context.on_structure_changed;
        options.on_open_event_requested = context.on_open_event_requested;
        // The window outlives its pages, so its services, runner and user outlive the calendar callback.
        auto prompts = std::make_shared<QtUiPrompts>();
        // `prompts` is shared into the callback because the leave editor keeps only a reference to
        // it: the boxes live as long as the callback that the tab's options hold.
        options.open_calendar = [&services, &runner = context.task_runner, &user = context.user, prompts](
                                    const application::EmployeeDirectoryRow& row,
                                    QWidget* owner,
                                    std::function<void(std::int64_t)> on_open_event) {
            const application::EmployeeRecord& record = row.employee;
            // The row is only borrowed for this call, so the calendar gets its own strings and
            // dates and does not depend on a row that a reload may replace.
            CalendarEmployee employee{record.id,
                                      QString::fromStdString(record.employee_id),
                                      QString::fromStdString(record.full_name),
                                      record.employment_starts_on,
                                      record.employment_ends_on};
            // The opening reads the user's permission map in a job and hands it to the calendar.
            CalendarUser calendar_user{user.user_id, QString::fromStdString(user.role), std::nullopt};
            EmployeeCalendarOptions calendar_options;
            calendar_options.task_runner = &runner;
            calendar_options.leave_editor = leave_editor(*prompts, &services.clock);
            open_employee_calendar(services,
                                   std::move(employee),
                                   std::move(calendar_user),
                                   std::move(calendar_options),
                                   owner,
                                   std::move(on_open_event));
        };
        // The activation service is passed in every case, so a tab built here has its mobile flow.
        // The tab is returned as a plain pointer and belongs to its Qt parent.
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
