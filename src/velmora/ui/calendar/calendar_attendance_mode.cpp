// The calendar's attendance view: loading the visible weeks, the counters, and the day markings behind a click.
#include <algorithm>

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

struct LoadedPage
{
    application::EmployeeCalendarPage page;
    bool negotiation_enabled = false;
};

} // namespace

void EmployeeAttendanceCalendarDialog::load_current_page()
{
    stabilize_calendar_viewport();
    const auto [from, to] = visible_range();
    application::EmployeeCalendarPageRequest request;
    request.employee_id = m_employee.id;
    request.from_date = to_local(from);
    request.to_date = to_local(to);
    request.employment_starts_on = m_employee.employment_starts_on;
    request.employment_ends_on = m_employee.employment_ends_on;
    request.today = to_local(calendar_today());
    const bool with_dashboard = m_options.with_dashboard;
    const application::ReportService& reports = m_services.reports;
    const application::DashboardService& dashboard = m_services.dashboard;
    const application::SettingsService& settings = m_services.settings;
    const application::OvertimeNegotiationRecords& records = m_services.overtime_negotiation_records;
    const int page_request = ++m_page_request;
    const bool first = m_first_reading == FirstReading::PENDING && page_request == 1;
    m_jobs->run(
        job_key(QStringLiteral("page-%1").arg(page_request)),
        [&reports, &dashboard, &settings, &records, request, with_dashboard] {
            LoadedPage loaded;
            if (with_dashboard) {
                const application::WeeklyCompensationSources sources{dashboard, settings, records};
                loaded.page = application::load_employee_calendar_page(reports, &sources, request);
                loaded.negotiation_enabled = dashboard.is_overtime_negotiation_enabled();
            } else {
                loaded.page = application::load_employee_calendar_page(reports, nullptr, request);
            }
            return loaded;
        },
        [this, page_request, first](const LoadedPage& loaded) {
            // Only the newest load is applied: an older answer may be for a month no longer shown.
            if (!m_is_closing && page_request == m_page_request) {
                apply_loaded_page(loaded.page, loaded.negotiation_enabled);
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

void EmployeeAttendanceCalendarDialog::apply_loaded_page(const application::EmployeeCalendarPage& page,
                                                         bool negotiation_enabled)
{
    m_visible_summary = page.range;
    m_day_totals = page.day_totals;
    m_negotiation_enabled = negotiation_enabled;
    m_days.clear();
    std::map<QDate, QString> statuses;
    std::map<QDate, DayComposition> compositions;
    for (const application::EmployeeCalendarDay& day : page.range.days) {
        const QDate date = to_qdate(day.work_date);
        m_days[date] = day;
        const QString status = QString::fromLatin1(application::to_text(day.status).data());
        if (day.status != application::CalendarDayStatus::INACTIVE
            && day.status != application::CalendarDayStatus::NEUTRAL) {
            statuses[date] = status;
        }
    }
    for (const auto& [date, totals] : m_day_totals) {
        if (!totals.segments.empty()) {
            compositions[to_qdate(date)] = DayComposition{painted_segments(totals.segments),
                                                          totals.compensation_total_minutes};
        }
    }
    m_calendar->set_day_statuses(statuses);
    m_calendar->set_day_compositions(compositions);
    refresh_mode_summary();

    m_week_contexts = page.weeks;
    if (m_selected_week && m_week_contexts.find(to_local(*m_selected_week)) == m_week_contexts.end()) {
        m_selected_week.reset();
    }
    refresh_weekly_compensation_column();

    if (m_overtime_mode) {
        if (m_selected_week && selected_week_context() != nullptr) {
            refresh_compensation_view();
            m_calendar->repaint_cells();
        } else {
            select_overtime_date(preferred_overtime_date(), true);
        }
    } else {
        clear_calendar_selection();
    }
    schedule(QStringLiteral("calendar-layout"), [this] { sync_calendar_view_layout(); });
}

void EmployeeAttendanceCalendarDialog::refresh_mode_summary()
{
    if (!m_overtime_mode) {
        m_month_summary->setText(
            QStringLiteral("Asistencias: %1 | Inasistencias: %2 | Emergencias: %3 | Permisos/Incapacidades: %4")
                .arg(m_visible_summary.attended_count)
                .arg(m_visible_summary.absent_count)
                .arg(m_visible_summary.emergency_count)
                .arg(m_visible_summary.leave_count));
        return;
    }
    std::int64_t worked = 0;
    std::int64_t overtime = 0;
    double surcharges = 0.0;
    double estimated = 0.0;
    for (const auto& [date, totals] : m_day_totals) {
        worked += totals.worked_minutes;
        overtime += totals.payable_overtime_minutes;
        surcharges += totals.total_surcharge_value;
        estimated += totals.estimated_compensation_value;
    }
    m_month_summary->setText(QStringLiteral("Trabajado: %1 | Extra: %2 | Recargos: %3 | Total estimado: %4")
                                 .arg(calendar_minutes_text(worked),
                                      calendar_minutes_text(overtime),
                                      money_or_dash(surcharges),
                                      money_or_dash(estimated)));
}

void EmployeeAttendanceCalendarDialog::open_day_detail_if_active(const QDate& date)
{
    if (!date.isValid() || !isVisible() || m_is_closing) {
        return;
    }
    if (m_overtime_mode) {
        select_overtime_date(date, false);
    } else {
        open_day_detail(date);
    }
}

void EmployeeAttendanceCalendarDialog::open_day_detail(const QDate& date)
{
    if (!isVisible() || m_is_closing) {
        return;
    }
    const auto day = m_days.find(date);
    if (day != m_days.end() && day->second.status == application::CalendarDayStatus::LEAVE) {
        set_history_expanded(true, false);
        const domain::LocalDate local = to_local(date);
        for (const auto& period : m_leave_rows) {
            if (period.effective_starts_on <= period.effective_ends_on && period.effective_starts_on <= local
                && local <= period.effective_ends_on) {
                if (const auto row = m_leave_model->row_for_id(period.id)) {
                    m_leave_table->setCurrentIndex(m_leave_model->index(*row, 0));
                }
                break;
            }
        }
    }
    const application::EventService& events = m_services.events;
    const std::int64_t employee_id = m_employee.id;
    const domain::LocalDate local = to_local(date);
    m_jobs->run(
        job_key(QStringLiteral("day-events")),
        [&events, employee_id, local] { return events.list_employee_events_for_day(employee_id, local); },
        [this, date](const std::vector<application::MarkingListRow>& rows) { show_day_events(date, rows); },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               show_failure(QStringLiteral("Error"), QString::fromStdString(error.message));
                           },
                           {}});
}

void EmployeeAttendanceCalendarDialog::show_day_events(const QDate& date,
                                                       const std::vector<application::MarkingListRow>& events)
{
    if (m_is_closing || !isVisible()) {
        return;
    }
    QString note;
    const auto day = m_days.find(date);
    if (day != m_days.end() && day->second.status == application::CalendarDayStatus::LEAVE) {
        note = QString::fromStdString(day->second.leave_type_label);
        if (note.trimmed().isEmpty()) {
            note = QStringLiteral("Incapacidad / permiso");
        }
        if (!day->second.leave_reason.empty()) {
            note += QStringLiteral(". Motivo: ") + QString::fromStdString(day->second.leave_reason);
        }
    }
    EmployeeDayEventsDialog dialog(employee_label(), date, events, note, this);
    if (m_options.run_dialog) {
        m_options.run_dialog(dialog);
    } else {
        dialog.exec();
    }
    if (m_is_closing) {
        return;
    }
    if (const auto picked = dialog.take_pending_open_event_id()) {
        m_pending_open_event_id = picked;
        accept();
        return;
    }
    clear_calendar_selection();
}

void EmployeeAttendanceCalendarDialog::clear_calendar_selection()
{
    if (m_calendar_view != nullptr) {
        m_calendar_view->clearSelection();
        m_calendar_view->clearFocus();
    }
}

} // namespace velmora::ui
