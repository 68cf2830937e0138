// The calendar's leave history: its rows, and a leave period created, changed or deleted from it.

#include <utility>

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

/// The leave ended before it started: the employee marked attendance on its first day.
bool ended_on_return(const application::LeavePeriodRecord& period)
{
    return period.effective_ends_on < period.starts_on;
}

bool adjusted_by_return(const application::LeavePeriodRecord& period)
{
    return period.effective_ends_on < period.ends_on;
}

} // namespace

void EmployeeAttendanceCalendarDialog::load_leave_history(std::optional<std::int64_t> select_period_id)
{
    const application::EmployeeLeaveService& leaves = m_services.employee_leaves;
    const std::int64_t employee_id = m_employee.id;
    const bool first = !std::exchange(m_leave_history_read_started, true);
    m_jobs->run(
        job_key(QStringLiteral("leaves")),
        [&leaves, employee_id] { return leaves.list_periods(employee_id); },
        [this, select_period_id, first](const std::vector<application::LeavePeriodRecord>& periods) {
            if (!m_is_closing) {
                apply_leave_rows(periods, select_period_id);
            }
            if (first) {
                first_read_ended(std::nullopt);
            }
        },
        ServiceJobHandlers{[this, first](const application::ErrorInfo& error) {
                               const QString message = QString::fromStdString(error.message);
                               if (first) {
                                   first_read_ended(message);
                               } else {
                                   show_failure(QStringLiteral("Error"), message);
                               }
                           },
                           {}});
}

RecordRow EmployeeAttendanceCalendarDialog::leave_cells(const application::LeavePeriodRecord& period)
{
    const QString tooltip =
        adjusted_by_return(period)
            ? QStringLiteral("El periodo se dio por terminado antes porque el empleado regreso y marco asistencia.")
            : QString();
    const QString reason = QString::fromStdString(period.reason).trimmed();
    const auto cell = [&tooltip](const QString& text) {
        RecordCell made;
        made.text = text;
        made.tooltip = tooltip;
        return made;
    };
    RecordRow row{
        cell(QString::fromStdString(period.leave_type_label)),
        cell(iso_date_text(period.starts_on)),
        cell(iso_date_text(period.ends_on)),
        cell(ended_on_return(period) ? QStringLiteral("Termino por regreso") : iso_date_text(period.effective_ends_on)),
        cell(reason.isEmpty() ? QStringLiteral("-") : reason),
    };
    RecordCell action;
    action.actions.append(TableAction{action_kind(LeaveRowAction::Delete),
                                      QStringLiteral("trash"),
                                      QStringLiteral("Eliminar esta incapacidad o permiso"),
                                      QStyle::SP_TrashIcon});
    row.push_back(action);
    return row;
}

void EmployeeAttendanceCalendarDialog::apply_leave_rows(const std::vector<application::LeavePeriodRecord>& periods,
                                                        std::optional<std::int64_t> select_period_id)
{
    m_leave_rows = periods;
    int adjusted = 0;
    for (const application::LeavePeriodRecord& period : periods) {
        adjusted += adjusted_by_return(period) ? 1 : 0;
    }
    m_leave_model->replace_rows(periods);
    m_leave_table->verticalHeader()->setDefaultSectionSize(46);
    m_leave_summary->setText(
        QStringLiteral("Registros: %1 | Ajustados por regreso: %2").arg(periods.size()).arg(adjusted));
    EmployeeDayEventsDialog::apply_table_content_widths(m_leave_table, kLeaveStretchColumn);
    m_leave_table->setColumnWidth(5, std::max(m_leave_table->columnWidth(5), 78));
    refresh_button_text_fit(this);
    if (select_period_id) {
        set_history_expanded(true, false);
        if (const auto row = m_leave_model->row_for_id(*select_period_id)) {
            const QModelIndex index = m_leave_model->index(*row, 0);
            m_leave_table->setCurrentIndex(index);
            m_leave_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
    }
}

void EmployeeAttendanceCalendarDialog::handle_leave_table_action(LeaveRowAction action, std::int64_t period_id)
{
    if (action == LeaveRowAction::Delete) {
        delete_leave_period(period_id, true);
    }
}

void EmployeeAttendanceCalendarDialog::delete_leave_period(std::int64_t period_id, bool ask)
{
    if (ask
        && m_prompts->question(this,
                               QStringLiteral("Eliminar novedad"),
                               QStringLiteral("Se eliminara esta incapacidad o permiso. Esta accion no se puede "
                                              "deshacer."))
               != QMessageBox::Yes) {
        return;
    }
    run_leave_delete(period_id, {});
}

void EmployeeAttendanceCalendarDialog::run_leave_delete(std::int64_t period_id, std::function<void()> after_failure)
{
    application::EmployeeLeaveService& leaves = m_services.employee_leaves;
    const std::int64_t actor = m_user.user_id;
    m_jobs->run(
        job_key(QStringLiteral("leave-delete")),
        [&leaves, period_id, actor] { leaves.delete_period(period_id, actor); },
        [this] {
            load_current_page();
            load_leave_history();
        },
        ServiceJobHandlers{[this, after_failure = std::move(after_failure)](const application::ErrorInfo& error) {
                               if (m_is_closing) {
                                   return;
                               }
                               m_prompts->warning(
                                   this, QStringLiteral("Eliminar novedad"), QString::fromStdString(error.message));
                               if (after_failure) {
                                   after_failure();
                               }
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::edit_selected_leave()
{
    const QModelIndex current = m_leave_table->currentIndex();
    std::optional<application::LeavePeriodRecord> period;
    if (current.isValid()) {
        if (const auto id = m_leave_model->id_at(current.row())) {
            for (const auto& row : m_leave_rows) {
                if (row.id == *id) {
                    period = row;
                }
            }
        }
    }
    if (!period) {
        m_prompts->information(
            this, QStringLiteral("Novedad"), QStringLiteral("Selecciona una incapacidad o permiso para editar."));
        return;
    }
    open_leave_editor(period);
}

void EmployeeAttendanceCalendarDialog::create_leave_period()
{
    open_leave_editor(std::nullopt);
}

void EmployeeAttendanceCalendarDialog::open_leave_editor(std::optional<application::LeavePeriodRecord> period,
                                                         std::optional<LeaveEditorValues> values)
{
    if (m_is_closing) {
        return;
    }
    if (!m_options.leave_editor) {
        m_prompts->information(this,
                               QStringLiteral("Novedad"),
                               QStringLiteral("El registro de incapacidades y permisos no está disponible."));
        return;
    }
    LeaveEditorRequest request;
    request.employee_label = QStringLiteral("%1 (%2)").arg(m_employee.full_name, m_employee.employee_code);
    request.title = period ? QStringLiteral("Editar incapacidad o permiso")
                           : QStringLiteral("Registrar incapacidad o permiso");
    request.save_label = period ? QStringLiteral("Actualizar") : QStringLiteral("Guardar");
    request.show_delete = period.has_value();
    if (values) {
        request.values = values;
    } else if (period) {
        request.values = LeaveEditorValues{period->leave_type, period->starts_on, period->ends_on, period->reason};
    }
    const LeaveEditorOutcome outcome = m_options.leave_editor(request, this);
    if (m_is_closing) {
        return;
    }
    application::EmployeeLeaveService& leaves = m_services.employee_leaves;
    const std::int64_t actor = m_user.user_id;
    const std::int64_t employee_id = m_employee.id;
    if (outcome.kind == LeaveEditorOutcome::Kind::DELETED) {
        if (!period) {
            return;
        }
        // The form asked already; a refusal opens it again.
        run_leave_delete(period->id, [this, period] { open_leave_editor(period); });
        return;
    }
    if (outcome.kind != LeaveEditorOutcome::Kind::ACCEPTED) {
        return;
    }
    application::LeavePeriodInput input;
    input.leave_type = outcome.values.leave_type;
    input.starts_on = outcome.values.starts_on;
    input.ends_on = outcome.values.ends_on;
    if (!outcome.values.reason.empty()) {
        input.reason = outcome.values.reason;
    }
    const std::optional<std::int64_t> period_id = period ? std::optional<std::int64_t>(period->id) : std::nullopt;
    m_jobs->run(
        job_key(QStringLiteral("leave-save")),
        [&leaves, input, period_id, employee_id, actor] {
            return period_id ? leaves.update_period(*period_id, input, actor)
                             : leaves.register_period(employee_id, input, actor);
        },
        [this](const application::LeavePeriodRecord& saved) {
            if (m_is_closing) {
                return;
            }
            set_history_expanded(true, false);
            load_current_page();
            load_leave_history(saved.id);
        },
        ServiceJobHandlers{[this, period, typed = outcome.values](const application::ErrorInfo& error) {
                               if (m_is_closing) {
                                   return;
                               }
                               m_prompts->warning(
                                   this, QStringLiteral("Validacion"), QString::fromStdString(error.message));
                               // The form opens again with what the user typed.
                               open_leave_editor(period, typed);
                           },
                           {}});
}

} // namespace velmora::ui
