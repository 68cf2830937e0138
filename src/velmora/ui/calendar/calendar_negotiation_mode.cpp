// The calendar's negotiation view: the switch between the views, the header sums, the day shown and its panel.
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/service_jobs.h"

namespace velmora::ui {

namespace {

/// A cell of text alone (and a ground), the other fields left at their defaults.
RecordCell text_cell(const QString& text, std::optional<QColor> background = std::nullopt)
{
    RecordCell cell;
    cell.text = text;
    cell.background = background;
    return cell;
}

} // namespace

QDate EmployeeAttendanceCalendarDialog::calendar_today() const
{
    const domain::LocalDate today = m_services.clock.today();
    return to_qdate(today);
}

bool EmployeeAttendanceCalendarDialog::is_date_in_current_calendar_month(const QDate& date) const
{
    return date.year() == m_calendar->yearShown() && date.month() == m_calendar->monthShown();
}

const application::DayCompensationTotals* EmployeeAttendanceCalendarDialog::day_totals(const QDate& date) const
{
    const auto found = m_day_totals.find(to_local(date));
    return found == m_day_totals.end() ? nullptr : &found->second;
}

QString EmployeeAttendanceCalendarDialog::money_or_dash(double value) const
{
    return m_abilities.can_view_costs ? calendar_money_text(value) : QStringLiteral("-");
}

void EmployeeAttendanceCalendarDialog::toggle_overtime_mode(bool checked)
{
    m_overtime_mode = checked && m_options.with_dashboard;
    m_calendar->set_display_mode(m_overtime_mode ? QStringLiteral("compensation") : QStringLiteral("status"));
    apply_panel_mode();
    refresh_mode_summary();
    relayout_legend_chips();
    if (m_overtime_mode) {
        m_selected_overtime_date.reset();
        select_overtime_date(preferred_overtime_date(), true);
    } else {
        m_selected_overtime_context.reset();
        m_selected_week.reset();
        clear_calendar_selection();
        refresh_weekly_compensation_column();
    }
    rebalance_splitter();
}

void EmployeeAttendanceCalendarDialog::apply_panel_mode()
{
    m_history_header->setVisible(!m_overtime_mode);
    m_history_body->setVisible(!m_overtime_mode && m_history_expanded);
    m_overtime_header->setVisible(m_overtime_mode);
    m_overtime_body->setVisible(m_overtime_mode);
    set_history_expanded(m_history_expanded, false);
    refresh_weekly_compensation_column();
    refresh_compensation_view();
    sync_history_toggle_button();
}

std::optional<QDate> EmployeeAttendanceCalendarDialog::preferred_overtime_date() const
{
    const auto has_payload = [this](const QDate& date) { return m_days.find(date) != m_days.end(); };
    const QDate selected = m_calendar->selectedDate();
    if (selected.isValid() && has_payload(selected) && is_date_in_current_calendar_month(selected)) {
        return selected;
    }
    const QDate today = calendar_today();
    if (has_payload(today) && is_date_in_current_calendar_month(today)) {
        return today;
    }
    for (const auto& [date, day] : m_days) {
        const auto* totals = day_totals(date);
        if (is_date_in_current_calendar_month(date) && totals != nullptr && totals->compensation_total_minutes > 0) {
            return date;
        }
    }
    for (const auto& [date, day] : m_days) {
        if (is_date_in_current_calendar_month(date)) {
            return date;
        }
    }
    if (!m_days.empty()) {
        return m_days.begin()->first;
    }
    return std::nullopt;
}

void EmployeeAttendanceCalendarDialog::select_overtime_date(const std::optional<QDate>& date, bool update_calendar)
{
    if (!date) {
        m_selected_overtime_context.reset();
        refresh_compensation_view();
        refresh_overtime_panel();
        return;
    }
    m_selected_overtime_date = date;
    if (m_selected_week) {
        m_selected_week.reset();
        refresh_weekly_compensation_column();
    }
    if (update_calendar && is_date_in_current_calendar_month(*date)) {
        const QSignalBlocker blocker(m_calendar);
        m_calendar->setSelectedDate(*date);
    }
    m_calendar->repaint_cells();
    sync_calendar_view_layout();
    refresh_compensation_view();
    refresh_overtime_panel();
    schedule(QStringLiteral("calendar-layout"), [this] { sync_calendar_view_layout(); });
}

void EmployeeAttendanceCalendarDialog::refresh_overtime_panel()
{
    if (!m_overtime_mode) {
        return;
    }
    const std::optional<QDate> day = m_selected_overtime_date ? m_selected_overtime_date : preferred_overtime_date();
    if (!day) {
        m_overtime_day_summary->setText(QStringLiteral("No hay días visibles para revisar."));
        m_overtime_week_summary->clear();
        m_overtime_note->clear();
        set_overtime_breakdown_rows({});
        set_overtime_future_rows({});
        return;
    }
    const application::DayCompensationTotals empty;
    const application::DayCompensationTotals* totals = day_totals(*day);
    const application::DayCompensationTotals& shown = totals != nullptr ? *totals : empty;
    m_overtime_day_summary->setText(
        QStringLiteral("%1 | Trabajado: %2 | Base: %3 | Recargos: %4 | Total estimado: %5")
            .arg(day->toString(Qt::ISODate),
                 calendar_minutes_text(shown.worked_minutes),
                 money_or_dash(shown.base_work_value),
                 money_or_dash(shown.total_surcharge_value),
                 money_or_dash(shown.estimated_compensation_value)));
    set_overtime_breakdown_rows(shown.segments);

    QStringList notes;
    if (!m_abilities.can_negotiate_overtime_alerts) {
        notes << QStringLiteral("Tu perfil solo puede consultar esta vista.");
    }
    if (shown.worked_minutes == 0) {
        notes << QStringLiteral(
            "Este día no tiene tiempo trabajado; puedes revisar la semana, pero la composición está vacía.");
    }
    const QString note = notes.isEmpty() ? QStringLiteral("Puedes abrir la negociación de esta semana para aceptar "
                                                          "parte del exceso de hoy o redistribuir horas futuras.")
                                         : notes.join(QLatin1Char(' '));

    const application::DashboardService& dashboard = m_services.dashboard;
    const std::int64_t employee_id = m_employee.id;
    const domain::LocalDate local = to_local(*day);
    m_selected_overtime_context.reset();
    refresh_negotiate_button();
    const int request = ++m_overtime_panel_request;
    m_jobs->run(
        job_key(QStringLiteral("negotiation-week-%1").arg(request)),
        [&dashboard, employee_id, local] {
            return application::load_calendar_negotiation_week(dashboard, employee_id, local);
        },
        [this, request, note](const application::OvertimeNegotiationContext& week) {
            if (m_is_closing || !m_overtime_mode || request != m_overtime_panel_request) {
                return;
            }
            m_selected_overtime_context = week;
            refresh_negotiate_button();
            m_overtime_week_summary->setText(
                QStringLiteral("Semana %1 a %2 | Límite: %3 | Acumulado ajustado: %4 | Plan hoy: %5 | Exceso "
                               "diario: %6 | Aceptado hoy: %7")
                    .arg(QString::fromStdString(week.week_start),
                         QString::fromStdString(week.week_end),
                         calendar_minutes_text(week.weekly_limit_minutes),
                         calendar_minutes_text(week.adjusted_worked_until_day_minutes),
                         calendar_minutes_text(week.planned_today_minutes),
                         calendar_minutes_text(week.daily_excess_minutes),
                         calendar_minutes_text(week.accepted_today_minutes.value_or(0))));
            m_overtime_note->setText(note);
            set_overtime_future_rows(week.future_days);
        },
        ServiceJobHandlers{[this, request](const application::ErrorInfo& error) {
                               if (m_is_closing || request != m_overtime_panel_request) {
                                   return;
                               }
                               m_selected_overtime_context.reset();
                               refresh_negotiate_button();
                               m_overtime_week_summary->clear();
                               m_overtime_note->setText(QString::fromStdString(error.message));
                               set_overtime_future_rows({});
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::refresh_negotiate_button()
{
    m_overtime_manage->setEnabled(m_selected_overtime_context.has_value() && m_negotiation_enabled
                                  && m_abilities.can_negotiate_overtime_alerts);
}

void EmployeeAttendanceCalendarDialog::negotiate_selected_week()
{
    const QString title = QStringLiteral("Negociación semanal");
    if (!m_selected_overtime_date || !m_selected_overtime_context) {
        m_prompts->warning(this, title, QStringLiteral("Selecciona un día válido para continuar."));
        return;
    }
    if (!m_abilities.can_negotiate_overtime_alerts) {
        m_prompts->warning(this, title, QStringLiteral("Tu perfil no tiene permiso para negociar horas extra."));
        return;
    }
    if (!m_negotiation_enabled) {
        m_prompts->warning(this, title, QStringLiteral("La negociación está desactivada en ajustes de lógica."));
        return;
    }
    const application::OvertimeNegotiationContext& context = *m_selected_overtime_context;
    const QDate day = *m_selected_overtime_date;
    application::DashboardAlert alert;
    alert.employee = m_employee.full_name.trimmed().isEmpty() ? std::string("Empleado") : m_employee.full_name.toStdString();
    alert.employee_code = m_employee.employee_code.toStdString();
    alert.employee_id = m_employee.id;
    alert.work_date = day.toString(Qt::ISODate).toStdString();
    alert.worked_minutes = context.worked_today_minutes;
    alert.worked_display = calendar_minutes_text(context.worked_today_minutes).toStdString();
    alert.planned_minutes = context.planned_today_minutes;
    alert.planned_display = calendar_minutes_text(context.planned_today_minutes).toStdString();
    alert.remaining_minutes = -context.daily_excess_minutes;
    OvertimeNegotiationDialog dialog(alert, context, m_abilities.can_view_costs, *m_prompts, this);
    const int result = m_options.run_dialog ? m_options.run_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_is_closing) {
        return;
    }
    const OvertimeNegotiationPayload payload = dialog.payload();
    application::DashboardService& dashboard = m_services.dashboard;
    const std::int64_t employee_id = m_employee.id;
    const domain::LocalDate local = to_local(day);
    const std::int64_t actor = m_user.user_id;
    domain::Json plan = domain::Json::object();
    for (const auto& [date, minutes] : payload.plan_minutes_by_date) {
        plan[date.toStdString()] = minutes;
    }
    const bool redistribute = payload.mode == OvertimeNegotiationPayload::Mode::Redistribute;
    m_jobs->run(
        job_key(QStringLiteral("negotiation-save")),
        [&dashboard, employee_id, local, actor, plan, redistribute, accepted = payload.accepted_minutes] {
            if (redistribute) {
                dashboard.set_weekly_negotiation_plan(employee_id, local, plan, accepted, local, actor);
            } else {
                dashboard.accept_daily_overtime_negotiation(employee_id, local, accepted, std::nullopt, actor);
            }
        },
        [this] {
            if (!m_is_closing) {
                load_current_page();
            }
        },
        ServiceJobHandlers{[this, title](const application::ErrorInfo& error) {
                               if (!m_is_closing) {
                                   m_prompts->critical(this, title, QString::fromStdString(error.message));
                               }
                           },
                           {}});
}

RecordRow EmployeeAttendanceCalendarDialog::breakdown_cells(const application::DayCompensationSegment& segment) const
{
    const QString code = QString::fromStdString(segment.code);
    QColor tint = band_colours(code).isEmpty() ? QColor(QString::fromLatin1(kFallbackSegmentColour))
                                               : mean_colour(band_colours(code));
    tint.setAlpha(54);
    return RecordRow{
        text_cell(QString::fromStdString(segment.label), tint),
        text_cell(calendar_minutes_text(segment.minutes)),
        text_cell(QStringLiteral("%1%").arg(segment.share * 100.0, 0, 'f', 1)),
        text_cell(money_or_dash(segment.value)),
    };
}

void EmployeeAttendanceCalendarDialog::set_overtime_breakdown_rows(
    const std::vector<application::DayCompensationSegment>& segments)
{
    m_breakdown_model->replace_rows(segments);
    m_breakdown_table->verticalHeader()->setDefaultSectionSize(40);
    // Its title and two rows stay in sight whatever the labels above need.
    m_breakdown_table->setMinimumHeight(m_breakdown_table->horizontalHeader()->sizeHint().height() + 2 * 40 + 4);
    EmployeeDayEventsDialog::fit_table_to_view(m_breakdown_table, 0);
}

RecordRow EmployeeAttendanceCalendarDialog::future_day_cells(const application::NegotiationFutureDay& day)
{
    const QString date = QString::fromStdString(day.date);
    return RecordRow{
        text_cell(QStringLiteral("%1 (%2)").arg(QString::fromStdString(day.weekday), date)),
        text_cell(calendar_minutes_text(day.planned_minutes)),
        text_cell(day.is_planned_workday ? QStringLiteral("Laborable") : QStringLiteral("Descanso")),
    };
}

void EmployeeAttendanceCalendarDialog::set_overtime_future_rows(
    const std::vector<application::NegotiationFutureDay>& days)
{
    m_future_model->replace_rows(days);
    m_future_table->verticalHeader()->setDefaultSectionSize(38);
    m_future_table->setMinimumHeight(m_future_table->horizontalHeader()->sizeHint().height() + 2 * 38 + 4);
    EmployeeDayEventsDialog::fit_table_to_view(m_future_table, 0);
}

} // namespace velmora::ui
