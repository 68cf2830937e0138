// The calendar dialog at work: asking for the shown weeks and handing a loaded page to both views, the switch
// between the views, the header's counters, what a day's click opens, and showing, restyling, resizing and closing.
#include <QCloseEvent>
#include <QLabel>
#include <QSplitter>

#include "velmora/application/app_clock.h"

#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_month_header.h"
#include "velmora/ui/calendar/calendar_negotiation_mode.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {

// Builds one request from the range the grid reports, the employee's employment dates and the
// clock's today, and hands it to m_attendance. Nothing is shown from here: the loaded page comes
// in through apply_loaded_page().
void EmployeeAttendanceCalendarDialog::load_current_page()
{
    m_grid->stabilize_calendar_viewport();
    const auto [from, to] = m_grid->visible_range();
    application::EmployeeCalendarPageRequest request;
    request.employee_id = m_employee.id;
    request.from_date = to_local(from);
    request.to_date = to_local(to);
    request.employment_starts_on = m_employee.employment_starts_on;
    request.employment_ends_on = m_employee.employment_ends_on;
    request.today = m_services.clock.today();
    m_attendance->load(request);
}

// The order matters: both modes take their part of the page before refresh_mode_summary(), because
// the summary is read from whichever mode is active. Refreshed earlier, the header would show
// counters from before this page.
void EmployeeAttendanceCalendarDialog::apply_loaded_page(const application::EmployeeCalendarPage& page,
                                                         bool negotiation_enabled)
{
    m_negotiation_mode->take_day_totals(page.day_totals, negotiation_enabled);
    m_attendance->show_days(page);
    refresh_mode_summary();
    m_negotiation_mode->take_week_contexts(page.weeks);
    schedule(QStringLiteral("calendar-layout"), [this] { m_layout->sync_calendar_view_layout(); });
}

// A closing dialog still gets the text, but the header no longer places the label.
void EmployeeAttendanceCalendarDialog::refresh_mode_summary()
{
    month_summary()->setText(m_negotiation_mode->overtime_mode() ? m_negotiation_mode->summary_text()
                                                                 : m_attendance->summary_text());
    if (!m_is_closing) {
        m_header->place_month_summary();
    }
}

// The mode is switched first, because the summary and the legend both read overtime_mode() back
// instead of using `checked`. The splitter is shared out last, once the legend and the first day's
// content have changed.
void EmployeeAttendanceCalendarDialog::toggle_overtime_mode(bool checked)
{
    m_negotiation_mode->set_overtime_mode(checked);
    refresh_mode_summary();
    m_grid->relayout_legend(m_negotiation_mode->overtime_mode());
    m_negotiation_mode->show_first_day();
    m_layout->rebalance_splitter();
}

// A date that is not valid, a hidden dialog or a closing one drops the call, so nothing opens over
// a dialog on its way out. Otherwise the active mode decides: overtime selects the date without
// updating the calendar, attendance opens the day.
void EmployeeAttendanceCalendarDialog::open_day_detail_if_active(const QDate& date)
{
    if (!date.isValid() || !isVisible() || m_is_closing) {
        return;
    }
    if (m_negotiation_mode->overtime_mode()) {
        m_negotiation_mode->select_overtime_date(date, false);
    } else {
        m_attendance->open_day(date);
    }
}

// With `adjust_splitter` false only the panel changes and the splitter keeps its sizes.
void EmployeeAttendanceCalendarDialog::set_history_expanded(bool expanded, bool adjust_splitter)
{
    m_side_panel->set_history_expanded(expanded);
    if (adjust_splitter) {
        schedule(QStringLiteral("history-splitter"), [this] { m_layout->apply_history_splitter_width(); });
    }
}

void EmployeeAttendanceCalendarDialog::rebalance_splitter()
{
    m_layout->rebalance_splitter();
}

void EmployeeAttendanceCalendarDialog::select_overtime_date(const std::optional<QDate>& date, bool update_calendar)
{
    m_negotiation_mode->select_overtime_date(date, update_calendar);
}

void EmployeeAttendanceCalendarDialog::on_weekly_compensation_row_clicked(int row_index)
{
    m_negotiation_mode->on_weekly_compensation_row_clicked(row_index);
}

void EmployeeAttendanceCalendarDialog::save_selected_weekly_compensation()
{
    m_negotiation_mode->save_selected_weekly_compensation();
}

void EmployeeAttendanceCalendarDialog::negotiate_selected_week()
{
    m_negotiation_mode->negotiate_selected_week();
}

void EmployeeAttendanceCalendarDialog::apply_theme_colours()
{
    // A change of window flags in the constructor re-parents the dialog and sends a style change before the calendar
    // exists; the colours follow when it is shown.
    if (m_applying_theme || m_grid == nullptr || m_header == nullptr) {
        return;
    }
    // While the flag is up, a style or palette change that reaches the dialog through
    // changeEvent() returns at once instead of starting the colours over.
    m_applying_theme = true;
    m_grid->follow_palette(palette());
    m_header->follow_palette(palette());
    // The mode is tested apart from the grid and header, so those two are coloured even while it
    // does not exist yet.
    if (m_negotiation_mode != nullptr) {
        m_negotiation_mode->restyle_week_page();
    }
    m_applying_theme = false;
}

void EmployeeAttendanceCalendarDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        apply_theme_colours();
    }
}

// The colours come first, since an earlier call may have returned before the widgets existed. The
// grid is then laid out before fit_to_content(), which measures the laid-out content. What needs
// the widgets' final sizes is left to the scheduled pass.
void EmployeeAttendanceCalendarDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    apply_theme_colours();
    CalendarZoom(this).scale_icon_buttons();
    if (!m_is_closing) {
        m_header->place_month_summary();
    }
    m_layout->sync_calendar_view_layout();
    m_layout->fit_to_content();
    schedule(QStringLiteral("post-layout"), [this] { m_layout->post_layout_setup(); });
}

void EmployeeAttendanceCalendarDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A resize can arrive before the layout object exists, hence the null test beside the closing
    // one.
    if (m_is_closing || m_layout == nullptr) {
        return;
    }
    m_header->place_month_summary();
    m_layout->refit_after_resize();
    // The splitter's new sizes reach the tables with the next layout pass: their stretching columns are fitted
    // again then, or a panel that shrank would keep the wider columns and scroll sideways.
    schedule(QStringLiteral("table-widths"), [this] { m_side_panel->refit_table_widths(); });
}

// The flag goes up before anything is taken down, so a resize or a day's click arriving during the
// shutdown returns early. The base class handles the event last, when the parts have been closed.
void EmployeeAttendanceCalendarDialog::closeEvent(QCloseEvent* event)
{
    m_is_closing = true;
    m_attendance->close();
    m_pending_open_event_id.reset();
    m_side_panel->close();
    m_lifecycle->shutdown();
    m_grid->close();
    m_layout->close();
    QDialog::closeEvent(event);
}

} // namespace velmora::ui
