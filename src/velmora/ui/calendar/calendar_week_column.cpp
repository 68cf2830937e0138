// The week whose compensation the side panel shows, picked from the week buttons beside the grid.
#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>

#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_week_buttons.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

namespace velmora::ui {

// Keeps the selected week, the week buttons and the overtime side panel in step. A clicked row
// becomes a Monday, is checked against m_week_contexts and ends in set_selected_compensation_week,
// which stores it and refreshes first the column, then the panel. The panel shows the weekly page
// while the selected week has an enabled context, and the daily page otherwise. Balances take the
// other direction, from show_weekly_balance to the selected week's button.
QFrame* EmployeeAttendanceCalendarDialog::weekly_compensation_column() const
{
    return m_grid->weekly_compensation_column();
}

const std::array<QPushButton*, 6>& EmployeeAttendanceCalendarDialog::weekly_compensation_buttons() const
{
    return m_grid->weekly_compensation_buttons();
}

bool EmployeeAttendanceCalendarDialog::weekly_compensation_enabled() const
{
    return m_options.with_dashboard && m_overtime_mode;
}

const application::WeeklyCompensationContext* EmployeeAttendanceCalendarDialog::selected_week_context() const
{
    if (!m_selected_week) {
        return nullptr;
    }
    // The returned pointer leads into m_week_contexts itself, so it holds only while that entry
    // stays in the map.
    const auto found = m_week_contexts.find(to_local(*m_selected_week));
    return found == m_week_contexts.end() ? nullptr : &found->second;
}

void EmployeeAttendanceCalendarDialog::refresh_weekly_compensation_column()
{
    if (!weekly_compensation_enabled()) {
        m_grid->week_buttons()->frame()->hide();
        return;
    }
    // The fields are filled by position, so this order must follow WeekColumnState. The contexts
    // are passed as a pointer, not copied.
    m_grid->week_buttons()->refresh(WeekColumnState{m_grid->visible_week_starts(),
                                                    &m_week_contexts,
                                                    m_selected_week,
                                                    m_grid->day_table(),
                                                    m_grid->panel(),
                                                    m_zoom.scale()});
}

void EmployeeAttendanceCalendarDialog::on_weekly_compensation_row_clicked(int row_index)
{
    // Checked before the cast below, which would turn -1 into a huge index.
    if (row_index < 0 || row_index >= 6) {
        return;
    }
    const QDate week = m_grid->visible_week_starts()[static_cast<std::size_t>(row_index)];
    const auto found = m_week_contexts.find(to_local(week));
    // Clicking a week that has no context or a disabled one clears the selection, which brings the
    // daily page back.
    if (found == m_week_contexts.end() || !found->second.enabled) {
        set_selected_compensation_week(std::nullopt);
        return;
    }
    set_selected_compensation_week(week);
}

void EmployeeAttendanceCalendarDialog::set_selected_compensation_week(const std::optional<QDate>& week_start)
{
    m_selected_week = week_start;
    refresh_weekly_compensation_column();
    refresh_compensation_view();
}

void EmployeeAttendanceCalendarDialog::refresh_compensation_view()
{
    if (!m_overtime_mode) {
        return;
    }
    const application::WeeklyCompensationContext* context = selected_week_context();
    // A week can be selected and still have no context, so both conditions are tested before the
    // weekly page is chosen.
    const bool weekly = context != nullptr && context->enabled;
    // The shown day's week can be negotiated from the daily page; the weekly page has its own save.
    m_negotiation->negotiate_button()->setVisible(!weekly);
    m_overtime_stack->setCurrentIndex(weekly ? 1 : 0);
    m_negotiation->title()->setText(weekly ? QStringLiteral("Compensación semanal de horas")
                                           : QStringLiteral("Negociación semanal de extras"));
    if (weekly) {
        m_weekly->show_week(context);
    } else if (!m_is_closing) {
        // Only the daily page asks for a new splitter layout, and not once the dialog is closing.
        schedule(QStringLiteral("splitter-layout"), [this] { rebalance_splitter(); });
    }
}

void EmployeeAttendanceCalendarDialog::show_weekly_balance(std::int64_t remaining)
{
    m_grid->week_buttons()->show_balance(m_grid->visible_week_starts(), m_selected_week, remaining);
}

void EmployeeAttendanceCalendarDialog::save_selected_weekly_compensation()
{
    if (m_options.with_dashboard) {
        m_weekly->save();
    }
}

} // namespace velmora::ui
