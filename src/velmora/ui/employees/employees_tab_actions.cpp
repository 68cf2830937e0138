// The employees tab's actions: create and edit (their loops are the form flows'), and per row the leave registration,
// activation, deletion, the monthly calendar and the mobile activation code. Every service call runs as a job; the
// next box or dialog opens when its answer has arrived.
#include <string>
#include <utility>

#include <QTableView>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {

// Queues a step and counts it in m_steps_waiting until it is about to run. The job handlers below
// go through here before they call finish_action, so no box opens straight from a job's answer.
void EmployeesTab::later(std::function<void()> step)
{
    // A job's answer is handled inside the runner's signal; boxes and dialogs open on a later turn of the loop, so
    // their nested event loop never runs inside that handler.
    ++m_steps_waiting;
    // m_steps only grows, so each queued step gets a name of its own: the first is "step-1", the
    // next "step-2", even while the first is still pending.
    m_lifecycle->schedule(QStringLiteral("step-%1").arg(++m_steps), [this, step = std::move(step)] {
        // Counted down before the step runs: a box the step opens can stay up for long, and the
        // step no longer counts as waiting during that time.
        --m_steps_waiting;
        step();
    });
}

// Reloads this tab first and then tells the host through its optional callback. Reached from
// finish_action only when a store call ended without an error text.
void EmployeesTab::changed()
{
    refresh_data();
    if (m_options.on_data_changed) {
        m_options.on_data_changed();
    }
}

void EmployeesTab::create_employee()
{
    if (!m_can_create || m_forms->busy() || m_driver->closing()) {
        return;
    }
    // An empty row asks the form flow for a new employee; edit_current_employee hands the same
    // method a loaded row.
    m_forms->edit(std::nullopt);
}

void EmployeesTab::edit_current_employee()
{
    // The missing permission is answered with a box and checked first, whereas a busy form flow or
    // a closing view ends the call silently.
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para editar empleados."));
        return;
    }
    if (m_forms->busy() || m_driver->closing()) {
        return;
    }
    const QModelIndex current = m_table->currentIndex();
    // No current row, a row without an id and an id that is no longer loaded all end as a null
    // row, so the three cases share one message.
    const std::optional<std::int64_t> id = current.isValid() ? m_model->id_at(current.row()) : std::nullopt;
    const Row* row = id ? loaded_row(*id) : nullptr;
    if (row == nullptr) {
        m_prompts->information(this, QStringLiteral("Atención"), QStringLiteral("Seleccione un empleado"));
        return;
    }
    m_forms->edit(*row);
}

// Entry point for an action known only by employee id. The calendar is the one action that does
// not need the edit permission; without it the others end here silently.
void EmployeesTab::dispatch_action(EmployeeAction action, std::int64_t employee_id)
{
    if (m_driver->closing() || (action != EmployeeAction::Calendar && !m_can_edit)) {
        return;
    }
    // Handled before the row lookup because the mobile flow searches m_loaded_rows itself and has
    // its own message for an employee it cannot use.
    if (action == EmployeeAction::Mobile) {
        if (m_mobile) {
            m_mobile->start(employee_id, m_loaded_rows);
        }
        return;
    }
    const Row* found = loaded_row(employee_id);
    if (found == nullptr) {
        m_prompts->warning(this,
                           QStringLiteral("Error"),
                           action == EmployeeAction::Leave ? QStringLiteral("No se encontro el empleado")
                                                           : QStringLiteral("No se encontró el empleado"));
        return;
    }
    run_action(action, *found);
}

// Repeats the guard of dispatch_action, so a caller that already holds a row is held to the same
// rules.
void EmployeesTab::run_action(EmployeeAction action, const Row& row)
{
    if (m_driver->closing() || (action != EmployeeAction::Calendar && !m_can_edit)) {
        return;
    }
    // The loaded rows are replaced by the next load, so the flows keep their own copy.
    const Row copy = row;
    switch (action) {
    case EmployeeAction::Calendar:
        open_calendar(copy);
        break;
    case EmployeeAction::Leave:
        m_forms->register_leave(copy, std::nullopt);
        break;
    case EmployeeAction::Mobile:
        if (m_mobile) {
            // The id is looked up again in m_loaded_rows rather than taken from the copy, so the
            // flow judges the employee by the rows loaded now. Without a mobile flow the action
            // does nothing.
            m_mobile->start(copy.employee.id, m_loaded_rows);
        }
        break;
    case EmployeeAction::Toggle:
        toggle_employee(copy);
        break;
    case EmployeeAction::Delete:
        delete_employee(copy);
        break;
    }
}

// The calendar is supplied by the host as an optional callback. It receives the row, this tab as
// parent and the host's handler for event requests.
void EmployeesTab::open_calendar(const Row& row)
{
    if (!m_options.open_calendar) {
        m_prompts->information(this,
                               QStringLiteral("Calendario"),
                               QStringLiteral("El calendario mensual de asistencia no está disponible."));
        return;
    }
    m_options.open_calendar(row, this, m_options.on_open_event_requested);
}

// Common end of toggle and delete. An empty optional means success and leads to a reload; with a
// text, the box is shown and the loaded rows stay as they are.
void EmployeesTab::finish_action(const std::optional<std::string>& error)
{
    if (error) {
        m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(*error));
        return;
    }
    changed();
}

void EmployeesTab::toggle_employee(const Row& row)
{
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    // The job captures values instead of the row, which is gone by the time it runs. The target
    // state comes from the loaded row: one loaded as active sends false, and still sends false if
    // somebody else has deactivated the employee meanwhile, so the request never flips the state
    // back.
    m_jobs->run(
        QStringLiteral("employees-toggle"),
        [&employees = m_services.employees, id = row.employee.id, active = !row.employee.is_active, actor] {
            return store_refusal([&] { employees.set_employee_active(id, active, actor); });
        },
        [this](const std::optional<std::string>& error) { later([this, error] { finish_action(error); }); },
        {[this](const application::ErrorInfo& error) { later([this, error] { finish_action(error.message); }); },
         {},
         QStringLiteral("save")});
}

// The question blocks in its own event loop, during which the loaded rows may be replaced. The row
// stays valid because run_action passes its own copy and waits for this call.
void EmployeesTab::delete_employee(const Row& row)
{
    const QString text =
        QStringLiteral("Se eliminará la ficha de %1 solo si nunca ha registrado marcaciones. Si existe "
                       "historial, debe desactivarse para conservar la auditoría.\n\n¿Deseas "
                       "continuar?")
            .arg(QString::fromStdString(row.employee.full_name));
    // "No" is the default button, and any answer other than "Yes" leaves the employee untouched.
    if (m_prompts->question(
            this, QStringLiteral("Eliminar empleado"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes) {
        return;
    }
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    // Attendance history is not checked before the request is sent. A refusal that store_refusal
    // turns into text arrives in the first handler, a failure of the job itself in the second, and
    // both end in finish_action.
    m_jobs->run(
        QStringLiteral("employees-delete"),
        [&employees = m_services.employees, id = row.employee.id, actor] {
            return store_refusal([&] { employees.delete_employee(id, actor); });
        },
        [this](const std::optional<std::string>& error) { later([this, error] { finish_action(error); }); },
        {[this](const application::ErrorInfo& error) { later([this, error] { finish_action(error.message); }); },
         {},
         QStringLiteral("save")});
}

} // namespace velmora::ui
