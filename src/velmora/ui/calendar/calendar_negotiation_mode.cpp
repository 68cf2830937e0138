// The calendar's negotiation view: the switch between the views, the header sums, the day shown and its panel.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

namespace velmora::ui {

QDate EmployeeAttendanceCalendarDialog::calendar_today() const
{
    const domain::LocalDate today = m_services.clock.today();
    return to_qdate(today);
}

const application::DayCompensationTotals* EmployeeAttendanceCalendarDialog::day_totals(const QDate& date) const
{
    const auto found = m_day_totals.find(to_local(date));
    return found == m_day_totals.end() ? nullptr : &found->second;
}

QString EmployeeAttendanceCalendarDialog::money_or_dash(double value) const
{
    return m_negotiation->money_or_dash(value);
}

void EmployeeAttendanceCalendarDialog::toggle_overtime_mode(bool checked)
{
    m_overtime_mode = checked && m_options.with_dashboard;
    m_negotiation->set_active(m_overtime_mode);
    calendar()->set_display_mode(m_overtime_mode ? QStringLiteral("compensation") : QStringLiteral("status"));
    apply_panel_mode();
    refresh_mode_summary();
    m_grid->relayout_legend(m_overtime_mode);
    if (m_overtime_mode) {
        m_selected_overtime_date.reset();
        select_overtime_date(preferred_overtime_date(), true);
    } else {
        m_selected_week.reset();
        clear_calendar_selection();
        refresh_weekly_compensation_column();
    }
    rebalance_splitter();
}

void EmployeeAttendanceCalendarDialog::apply_panel_mode()
{
    m_leave_history->header()->setVisible(!m_overtime_mode);
    m_leave_history->body()->setVisible(!m_overtime_mode && m_history_expanded);
    m_negotiation->header()->setVisible(m_overtime_mode);
    m_overtime_body->setVisible(m_overtime_mode);
    set_history_expanded(m_history_expanded, false);
    refresh_weekly_compensation_column();
    refresh_compensation_view();
    sync_history_toggle_button();
}

std::optional<QDate> EmployeeAttendanceCalendarDialog::preferred_overtime_date() const
{
    const std::map<QDate, application::EmployeeCalendarDay>& days = m_attendance->days();
    const auto has_payload = [&days](const QDate& date) { return days.find(date) != days.end(); };
    const QDate selected = calendar()->selectedDate();
    if (selected.isValid() && has_payload(selected) && m_grid->shows_month_of(selected)) {
        return selected;
    }
    const QDate today = calendar_today();
    if (has_payload(today) && m_grid->shows_month_of(today)) {
        return today;
    }
    for (const auto& [date, day] : days) {
        const auto* totals = day_totals(date);
        if (m_grid->shows_month_of(date) && totals != nullptr && totals->compensation_total_minutes > 0) {
            return date;
        }
    }
    for (const auto& [date, day] : days) {
        if (m_grid->shows_month_of(date)) {
            return date;
        }
    }
    if (!days.empty()) {
        return days.begin()->first;
    }
    return std::nullopt;
}

void EmployeeAttendanceCalendarDialog::select_overtime_date(const std::optional<QDate>& date, bool update_calendar)
{
    if (!date) {
        m_negotiation->forget_week();
        refresh_compensation_view();
        refresh_overtime_panel();
        return;
    }
    m_selected_overtime_date = date;
    if (m_selected_week) {
        m_selected_week.reset();
        refresh_weekly_compensation_column();
    }
    if (update_calendar && m_grid->shows_month_of(*date)) {
        const QSignalBlocker blocker(calendar());
        calendar()->setSelectedDate(*date);
    }
    calendar()->repaint_cells();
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
    m_negotiation->show_day(day, day ? day_totals(*day) : nullptr);
}

void EmployeeAttendanceCalendarDialog::negotiate_selected_week()
{
    m_negotiation->negotiate(m_selected_overtime_date);
}

} // namespace velmora::ui
