// Every service call runs as a job; the next box or dialog opens when its answer has arrived.
#include "velmora/ui/employees/employee_form_flows.h"

#include <utility>

#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/application/session_state.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

const QString kSaveKey = QStringLiteral("employees-save");

// Both reads travel back in one job answer, so run_editor never starts with the schedules but
// without the prefixes.
struct EditorData
{
    std::vector<application::ScheduleRecord> schedules;
    std::vector<std::string> prefixes;
};

} // namespace

// The host is moved into m_host, so code after the initialiser list must use the member and not
// the parameter. The services and options are held by reference.
EmployeeFormFlows::EmployeeFormFlows(const EmployeesTabServices& services,
                                     const EmployeesTabOptions& options,
                                     EmployeeFormFlowHost host)
    : m_services(services)
    , m_options(options)
    , m_host(std::move(host))
    , m_editing(services.employees, services.assignments, services.settings)
    , m_session_state(options.session_state)
{
    // The dialogs are given the raw pointer. The unique_ptr only keeps the fallback state alive
    // and stays null when the options bring their own.
    if (m_session_state == nullptr) {
        m_own_session_state = std::make_unique<application::ApplicationSessionState>();
        m_session_state = m_own_session_state.get();
    }
}

// Defined here, where session_state.h is included: the unique_ptr needs the complete type to
// delete its state, and the header only forward-declares it.
EmployeeFormFlows::~EmployeeFormFlows() = default;

// The returned function captures `this`, so it must not be called after the flows are gone. Each
// outcome ends in one call of `done`: a code, a refusal's text, a job failure's text, or the fixed
// text when the job did not start. The last three carry no code.
NextCodeResolver EmployeeFormFlows::next_code_resolver()
{
    return [this](const std::string& prefix, std::function<void(NextCodeAnswer)> done) {
        // Each request takes a key of its own, employees-next-code-1, then employees-next-code-2,
        // so asking for a second prefix does not reuse the key of a request still running.
        const QString key = QStringLiteral("employees-next-code-%1").arg(++m_code_requests);
        const bool started = m_host.jobs.run(
            key,
            [&employees = m_services.employees, prefix] {
                // Caught inside the job, a refusal comes back as an ordinary answer with its text
                // and does not take the failed handler.
                try {
                    return NextCodeAnswer{employees.suggest_next_employee_code(prefix), QString()};
                } catch (...) {
                    return NextCodeAnswer{std::nullopt,
                                          QString::fromStdString(application::refusal_text(std::current_exception()))};
                }
            },
            [this, done](const NextCodeAnswer& answer) { m_host.later([done, answer] { done(answer); }); },
            {[this, done](const application::ErrorInfo& error) {
                 // The dialog that asked still gets an answer when the job fails. Unlike
                 // failure(), this shows no box and leaves m_busy set, because the employee
                 // dialog's loop goes on.
                 m_host.later([done, error] { done({std::nullopt, QString::fromStdString(error.message)}); });
             },
             {},
             QStringLiteral("query")});
        // This answer does not go through `later`: `done` runs before the resolver returns, so
        // callers must cope with an immediate answer as well as a delayed one.
        if (!started) {
            done({std::nullopt, QStringLiteral("No fue posible calcular el codigo del empleado")});
        }
    };
}

void EmployeeFormFlows::edit(std::optional<Row> row)
{
    if (m_busy) {
        return;
    }
    // Set once for the whole loop and kept through each retry; the step that ends the loop clears
    // it.
    m_busy = true;
    open_editor({std::move(row), std::nullopt});
}

// Expects m_busy to be set already and does not test it, since finish_save comes back here for a
// retry while the loop still holds the flag.
void EmployeeFormFlows::open_editor(EditorRequest request)
{
    // Schedules and prefixes are read again for every attempt.
    const bool started = m_host.jobs.run(
        QStringLiteral("employees-editor-load"),
        [&schedules = m_services.schedules, &editing = m_editing] {
            return EditorData{schedules.list_schedules(false), editing.saved_prefixes()};
        },
        [this, request](const EditorData& data) {
            // The request and the data are captured by copy, because the step runs after this
            // answer has returned and its reference may no longer be valid.
            m_host.later([this, request, data] { run_editor(request, data.schedules, data.prefixes); });
        },
        failure(QStringLiteral("query")));
    // Without a job no later step clears the flag, and each further call of edit would be ignored.
    if (!started) {
        m_busy = false;
    }
}

ServiceJobHandlers EmployeeFormFlows::failure(const QString& category)
{
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_host.later([this, error] {
            // Cleared ahead of the box, so busy() is already false while the error is shown.
            m_busy = false;
            m_host.prompts.critical(m_host.view, QStringLiteral("Error"), QString::fromStdString(error.message));
        });
    };
    handlers.category = category;
    return handlers;
}

// Each early return clears m_busy; on an accepted form the flag stays set and save_editor takes
// the loop over.
void EmployeeFormFlows::run_editor(EditorRequest request,
                                   std::vector<application::ScheduleRecord> schedules,
                                   std::vector<std::string> prefixes)
{
    // The page may have closed between the start of the load and this turn of the event loop.
    if (m_host.closing()) {
        m_busy = false;
        return;
    }
    EmployeeDialogInput input;
    input.schedules = std::move(schedules);
    input.saved_prefixes = std::move(prefixes);
    input.draft = request.draft;
    // Only a creation gets the code resolver. The draft above is passed in both cases, so a
    // retried edit carries the stored employee and the user's last input together.
    if (request.row) {
        input.employee = request.row->employee;
        input.current_assignment = request.row->current_assignment;
    } else {
        input.next_code_resolver = next_code_resolver();
    }
    EmployeeDialogOptions options;
    options.task_runner = m_options.task_runner;
    options.clock = m_options.clock;
    options.employees = &m_services.employees;
    EmployeeDialog dialog(std::move(input), m_session_state, m_host.prompts, options, m_host.view);
    // When set, the option stands in for exec() and must return a QDialog result code.
    const int result = m_options.run_employee_dialog ? m_options.run_employee_dialog(dialog) : dialog.exec();
    // exec() runs a nested event loop in which the page can close, so closing is asked again and
    // even an accepted form is then dropped.
    if (result != QDialog::Accepted || m_host.closing()) {
        m_busy = false;
        return;
    }
    save_editor(std::move(request), dialog.get_payload());
}

// The presence of a row alone decides between creation and update. The answer keeps the request
// and the payload, which finish_save needs to reopen the form.
void EmployeeFormFlows::save_editor(EditorRequest request, EmployeePayload payload)
{
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    const bool started = m_host.jobs.run(
        kSaveKey,
        [&editing = m_editing, row = request.row, payload, actor] {
            if (!row) {
                return editing.create_employee(payload, actor);
            }
            // The free workdays come from the row as it was read, not from the payload.
            return editing.update_employee(
                row->employee.id, payload, row->employee.schedule_free_workdays_per_week, actor);
        },
        [this, request, payload](const application::EmployeeSaveOutcome& outcome) {
            m_host.later([this, request, payload, outcome] { finish_save(request, payload, outcome); });
        },
        failure(QStringLiteral("save")));
    if (!started) {
        m_busy = false;
    }
}

// An outcome can hold an error and an employee together. If a creation returns an error plus an
// employee with id 12, the next accepted form calls update_employee with id 12.
void EmployeeFormFlows::finish_save(EditorRequest request,
                                    EmployeePayload payload,
                                    const application::EmployeeSaveOutcome& outcome)
{
    if (!outcome.error) {
        // Cleared before changed(), so a handler that calls edit from there is not ignored.
        m_busy = false;
        m_host.changed();
        return;
    }
    m_host.prompts.warning(m_host.view, QStringLiteral("Validacion"), QString::fromStdString(*outcome.error));
    if (!request.row && outcome.employee) {
        // The employee exists now: the retry edits it instead of creating a second one.
        Row created;
        created.employee = *outcome.employee;
        request.row = created;
        // The draft takes the code of the stored record, so the reopened form and its row agree on
        // it.
        payload.employee_id = outcome.employee->employee_id;
        // The page is told now, since the new employee stays stored even if the user cancels the
        // retry. busy() is still true during this call.
        m_host.changed();
    }
    request.draft = payload;
    open_editor(std::move(request));
}

void EmployeeFormFlows::register_leave(const Row& row, std::optional<LeavePayload> draft)
{
    if (m_busy) {
        return;
    }
    // With an empty name and the code EMP-4 the text is " (EMP-4)", and trimming leaves "(EMP-4)".
    const QString label = (QString::fromStdString(row.employee.full_name) + QStringLiteral(" (") +
                           QString::fromStdString(row.employee.employee_id) + QLatin1Char(')'))
                              .trimmed();
    LeaveDialogOptions options;
    options.clock = m_options.clock;
    EmployeeLeaveDialog dialog(label, m_host.prompts, options, m_host.view);
    if (draft) {
        dialog.set_payload(*draft);
    }
    const int result = m_options.run_leave_dialog ? m_options.run_leave_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_host.closing()) {
        return;
    }
    const LeavePayload payload = dialog.get_payload();
    m_busy = true;
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    const bool started = m_host.jobs.run(
        kSaveKey,
        [&leaves = m_services.leaves, id = row.employee.id, payload, actor] {
            // A refusal becomes a text value, which leads to the warning and a reopened form; the
            // failure handler would end the loop.
            return store_refusal([&] {
                // get_payload has trimmed the reason, so one made only of spaces is empty here and
                // is passed as no reason.
                leaves.register_period(id,
                                       application::LeavePeriodInput{payload.leave_type,
                                                                     payload.starts_on,
                                                                     payload.ends_on,
                                                                     payload.reason.empty()
                                                                         ? std::nullopt
                                                                         : std::optional<std::string>(payload.reason)},
                                       actor);
            });
        },
        [this, row, payload](const std::optional<std::string>& error) {
            m_host.later([this, row, payload, error] {
                // Must come before the retry below, because register_leave returns at once while
                // the flag is set.
                m_busy = false;
                if (!error) {
                    m_host.changed();
                    return;
                }
                m_host.prompts.warning(m_host.view, QStringLiteral("Validacion"), QString::fromStdString(*error));
                register_leave(row, payload);
            });
        },
        failure(QStringLiteral("save")));
    if (!started) {
        m_busy = false;
    }
}

} // namespace velmora::ui
