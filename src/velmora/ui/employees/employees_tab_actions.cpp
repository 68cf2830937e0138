// The employees tab's flows: create and edit through the employee dialog, leave registration, activation, deletion,
// the monthly calendar and the mobile activation code. Every service call runs as a job; the next box or dialog
// opens when its answer has arrived.
#include <string>
#include <utility>

#include <QTableView>

#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/employees/employees_tab.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {

namespace {

const QString kSaveKey = QStringLiteral("employees-save");

/// Runs a store and answers the refusal's text, or none when it went through.
template <typename Store>
std::optional<std::string> attempt(Store&& store)
{
    try {
        store();
        return std::nullopt;
    } catch (...) {
        return application::refusal_text(std::current_exception());
    }
}

struct EditorData
{
    std::vector<application::ScheduleRecord> schedules;
    std::vector<std::string> prefixes;
};

} // namespace

void EmployeesTab::later(std::function<void()> step)
{
    // A job's answer is handled inside the runner's signal; boxes and dialogs open on a later turn of the loop, so
    // their nested event loop never runs inside that handler.
    ++m_steps_waiting;
    m_lifecycle->schedule(QStringLiteral("step-%1").arg(++m_steps), [this, step = std::move(step)] {
        --m_steps_waiting;
        step();
    });
}

void EmployeesTab::changed()
{
    refresh_data();
    if (m_options.on_data_changed) {
        m_options.on_data_changed();
    }
}

NextCodeResolver EmployeesTab::next_code_resolver()
{
    return [this](const std::string& prefix, std::function<void(NextCodeAnswer)> done) {
        const QString key = QStringLiteral("employees-next-code-%1").arg(++m_code_requests);
        const bool started = m_jobs->run(
            key,
            [&employees = m_services.employees, prefix] {
                try {
                    return NextCodeAnswer{employees.suggest_next_employee_code(prefix), QString()};
                } catch (...) {
                    return NextCodeAnswer{std::nullopt,
                                          QString::fromStdString(application::refusal_text(std::current_exception()))};
                }
            },
            [this, done](const NextCodeAnswer& answer) { later([done, answer] { done(answer); }); },
            {[this, done](const application::ErrorInfo& error) {
                 later([done, error] { done({std::nullopt, QString::fromStdString(error.message)}); });
             },
             {},
             QStringLiteral("query")});
        if (!started) {
            done({std::nullopt, QStringLiteral("No fue posible calcular el codigo del empleado")});
        }
    };
}

void EmployeesTab::create_employee()
{
    if (!m_can_create || m_editor_busy || m_driver->closing()) {
        return;
    }
    m_editor_busy = true;
    open_editor({});
}

void EmployeesTab::edit_current_employee()
{
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para editar empleados."));
        return;
    }
    if (m_editor_busy || m_driver->closing()) {
        return;
    }
    const QModelIndex current = m_table->currentIndex();
    const std::optional<std::int64_t> id = current.isValid() ? m_model->id_at(current.row()) : std::nullopt;
    const Row* row = id ? loaded_row(*id) : nullptr;
    if (row == nullptr) {
        m_prompts->information(this, QStringLiteral("Atención"), QStringLiteral("Seleccione un empleado"));
        return;
    }
    m_editor_busy = true;
    open_editor({*row, std::nullopt});
}

void EmployeesTab::open_editor(EditorRequest request)
{
    // Schedules and prefixes are read again for every attempt.
    const bool started = m_jobs->run(
        QStringLiteral("employees-editor-load"),
        [&schedules = m_services.schedules, &editing = m_editing] {
            return EditorData{schedules.list_schedules(false), editing.saved_prefixes()};
        },
        [this, request](const EditorData& data) {
            later([this, request, data] { run_editor(request, data.schedules, data.prefixes); });
        },
        editor_failure(QStringLiteral("query")));
    if (!started) {
        m_editor_busy = false;
    }
}

ServiceJobHandlers EmployeesTab::editor_failure(const QString& category)
{
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        later([this, error] {
            m_editor_busy = false;
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        });
    };
    handlers.category = category;
    return handlers;
}

void EmployeesTab::run_editor(EditorRequest request,
                              std::vector<application::ScheduleRecord> schedules,
                              std::vector<std::string> prefixes)
{
    if (m_driver->closing()) {
        m_editor_busy = false;
        return;
    }
    EmployeeDialogInput input;
    input.schedules = std::move(schedules);
    input.saved_prefixes = std::move(prefixes);
    input.draft = request.draft;
    if (request.row) {
        input.employee = request.row->employee;
        input.current_assignment = request.row->current_assignment;
    } else {
        input.next_code_resolver = next_code_resolver();
    }
    EmployeeDialogOptions options;
    options.task_runner = m_options.task_runner;
    options.clock = m_options.clock;
    EmployeeDialog dialog(std::move(input), m_session_state, *m_prompts, options, this);
    const int result = m_options.run_employee_dialog ? m_options.run_employee_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_driver->closing()) {
        m_editor_busy = false;
        return;
    }
    save_editor(std::move(request), dialog.get_payload());
}

void EmployeesTab::save_editor(EditorRequest request, EmployeePayload payload)
{
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    const bool started = m_jobs->run(
        kSaveKey,
        [&editing = m_editing, row = request.row, payload, actor] {
            if (!row) {
                return editing.create_employee(payload, actor);
            }
            return editing.update_employee(
                row->employee.id, payload, row->employee.schedule_free_workdays_per_week, actor);
        },
        [this, request, payload](const application::EmployeeSaveOutcome& outcome) {
            later([this, request, payload, outcome] { finish_save(request, payload, outcome); });
        },
        editor_failure(QStringLiteral("save")));
    if (!started) {
        m_editor_busy = false;
    }
}

void EmployeesTab::finish_save(EditorRequest request,
                               EmployeePayload payload,
                               const application::EmployeeSaveOutcome& outcome)
{
    if (!outcome.error) {
        m_editor_busy = false;
        changed();
        return;
    }
    m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(*outcome.error));
    if (!request.row && outcome.employee) {
        // The employee exists now: the retry edits it instead of creating a second one.
        Row created;
        created.employee = *outcome.employee;
        request.row = created;
        payload.employee_id = outcome.employee->employee_id;
        changed();
    }
    request.draft = payload;
    open_editor(std::move(request));
}

void EmployeesTab::dispatch_action(EmployeeAction action, std::int64_t employee_id)
{
    if (m_driver->closing() || (action != EmployeeAction::Calendar && !m_can_edit)) {
        return;
    }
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
        register_leave(copy, std::nullopt);
        break;
    case EmployeeAction::Mobile:
        if (m_mobile) {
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

void EmployeesTab::register_leave(const Row& row, std::optional<LeavePayload> draft)
{
    if (m_editor_busy) {
        return;
    }
    const QString label = (QString::fromStdString(row.employee.full_name) + QStringLiteral(" (") +
                           QString::fromStdString(row.employee.employee_id) + QLatin1Char(')'))
                              .trimmed();
    LeaveDialogOptions options;
    options.clock = m_options.clock;
    EmployeeLeaveDialog dialog(label, *m_prompts, options, this);
    if (draft) {
        dialog.set_payload(*draft);
    }
    const int result = m_options.run_leave_dialog ? m_options.run_leave_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_driver->closing()) {
        return;
    }
    const LeavePayload payload = dialog.get_payload();
    m_editor_busy = true;
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    const bool started = m_jobs->run(
        kSaveKey,
        [&leaves = m_services.leaves, id = row.employee.id, payload, actor] {
            return attempt([&] {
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
            later([this, row, payload, error] {
                m_editor_busy = false;
                if (!error) {
                    changed();
                    return;
                }
                m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(*error));
                register_leave(row, payload);
            });
        },
        editor_failure(QStringLiteral("save")));
    if (!started) {
        m_editor_busy = false;
    }
}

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
    m_jobs->run(
        QStringLiteral("employees-toggle"),
        [&employees = m_services.employees, id = row.employee.id, active = !row.employee.is_active, actor] {
            return attempt([&] { employees.set_employee_active(id, active, actor); });
        },
        [this](const std::optional<std::string>& error) { later([this, error] { finish_action(error); }); },
        {[this](const application::ErrorInfo& error) { later([this, error] { finish_action(error.message); }); },
         {},
         QStringLiteral("save")});
}

void EmployeesTab::delete_employee(const Row& row)
{
    const QString text =
        QStringLiteral("Se eliminará la ficha de %1 solo si nunca ha registrado marcaciones. Si existe "
                       "historial, debe desactivarse para conservar la auditoría.\n\n¿Deseas "
                       "continuar?")
            .arg(QString::fromStdString(row.employee.full_name));
    if (m_prompts->question(
            this, QStringLiteral("Eliminar empleado"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes) {
        return;
    }
    const std::optional<std::int64_t> actor = m_options.actor_user_id;
    m_jobs->run(
        QStringLiteral("employees-delete"),
        [&employees = m_services.employees, id = row.employee.id, actor] {
            return attempt([&] { employees.delete_employee(id, actor); });
        },
        [this](const std::optional<std::string>& error) { later([this, error] { finish_action(error); }); },
        {[this](const application::ErrorInfo& error) { later([this, error] { finish_action(error.message); }); },
         {},
         QStringLiteral("save")});
}

} // namespace velmora::ui
