// The dialog's side of the attendance view: asking for the shown weeks, handing a loaded page to both views, the
// header's counters, and what a day's click opens.
#include <QLabel>
#include <QTableView>

#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_month_header.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

namespace velmora::ui {

void EmployeeAttendanceCalendarDialog::build_attendance_mode()
{
    m_attendance = new CalendarAttendanceMode(AttendanceModeSetup{m_services,
                                                                  m_employee.id,
                                                                  employee_label(),
                                                                  m_options.with_dashboard,
                                                                  m_options.run_dialog,
                                                                  m_scope.get(),
                                                                  job_key(QStringLiteral("attendance"))},
                                              m_grid->calendar(),
                                              this);
    connect(m_attendance,
            &CalendarAttendanceMode::page_loaded,
            this,
            [this](const application::EmployeeCalendarPage& page, bool negotiation_enabled) {
                apply_loaded_page(page, negotiation_enabled);
            });
    connect(m_attendance, &CalendarAttendanceMode::first_read_succeeded, this, [this] {
        first_read_ended(std::nullopt);
    });
    connect(m_attendance, &CalendarAttendanceMode::first_read_failed, this, [this](const QString& message) {
        first_read_ended(message);
    });
    connect(m_attendance, &CalendarAttendanceMode::read_failed, this, [this](const QString& message) {
        show_failure(QStringLiteral("Error"), message);
    });
    connect(m_attendance, &CalendarAttendanceMode::leave_day_opened, this, [this](const QDate& date) {
        set_history_expanded(true, false);
        m_leave_history->select_period_on(to_local(date));
    });
    connect(m_attendance, &CalendarAttendanceMode::event_picked, this, [this](std::int64_t event_id) {
        m_pending_open_event_id = event_id;
        accept();
    });
    connect(m_attendance, &CalendarAttendanceMode::day_events_closed, this, [this] { clear_calendar_selection(); });
}

void EmployeeAttendanceCalendarDialog::load_current_page()
{
    m_grid->stabilize_calendar_viewport();
    const auto [from, to] = visible_range();
    application::EmployeeCalendarPageRequest request;
    request.employee_id = m_employee.id;
    request.from_date = to_local(from);
    request.to_date = to_local(to);
    request.employment_starts_on = m_employee.employment_starts_on;
    request.employment_ends_on = m_employee.employment_ends_on;
    request.today = to_local(calendar_today());
    m_attendance->load(request);
}

void EmployeeAttendanceCalendarDialog::apply_loaded_page(const application::EmployeeCalendarPage& page,
                                                         bool negotiation_enabled)
{
    m_day_totals = page.day_totals;
    m_negotiation->set_negotiation_enabled(negotiation_enabled);
    m_weekly->set_negotiation_enabled(negotiation_enabled);
    m_attendance->show_days(page);
    refresh_mode_summary();

    m_week_contexts = page.weeks;
    if (m_selected_week && m_week_contexts.find(to_local(*m_selected_week)) == m_week_contexts.end()) {
        m_selected_week.reset();
    }
    refresh_weekly_compensation_column();

    if (m_overtime_mode) {
        if (m_selected_week && selected_week_context() != nullptr) {
            refresh_compensation_view();
            calendar()->repaint_cells();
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
        month_summary()->setText(m_attendance->summary_text());
        if (!m_is_closing) {
            m_header->place_month_summary();
        }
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
    month_summary()->setText(QStringLiteral("Trabajado: %1 | Extra: %2 | Recargos: %3 | Total estimado: %4")
                                 .arg(calendar_minutes_text(worked),
                                      calendar_minutes_text(overtime),
                                      money_or_dash(surcharges),
                                      money_or_dash(estimated)));
    if (!m_is_closing) {
        m_header->place_month_summary();
    }
}

void EmployeeAttendanceCalendarDialog::open_day_detail_if_active(const QDate& date)
{
    if (!date.isValid() || !isVisible() || m_is_closing) {
        return;
    }
    if (m_overtime_mode) {
        select_overtime_date(date, false);
    } else {
        m_attendance->open_day(date);
    }
}

void EmployeeAttendanceCalendarDialog::clear_calendar_selection()
{
    m_grid->clear_selection();
}

} // namespace velmora::ui
