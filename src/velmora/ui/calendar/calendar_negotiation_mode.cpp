// The calendar's negotiation view: the switch between the views, the header sums, the day shown and its panel, and
// the week picked in the week column beside the grid with the compensation page it opens.
#include "velmora/ui/calendar/calendar_negotiation_mode.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_side_panel.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/calendar_week_buttons.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"

namespace velmora::ui {

// Keeps the hours view in step with two picks that replace each other, a day and a week, over day
// totals and week contexts handed in from outside. A click in the week column ends in
// set_selected_compensation_week and a day pick in select_overtime_date; both then call
// refresh_compensation_view, which chooses between the daily and the weekly page. On a reload the
// attendance days and take_day_totals must come before take_week_contexts, because that last call
// may pick a day from them and redraws the column and the open page.
CalendarNegotiationMode::CalendarNegotiationMode(NegotiationModeSetup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    // The connections read m_setup because setup has already been moved from. With this as their
    // context object, they end when this object is destroyed.
    connect(m_setup.grid->week_buttons(), &CalendarWeekButtons::row_clicked, this, [this](int row_index) {
        on_weekly_compensation_row_clicked(row_index);
    });
    CalendarNegotiationPanel* negotiation = m_setup.panel->negotiation_panel();
    connect(negotiation->negotiate_button(), &QPushButton::clicked, this, [this] { negotiate_selected_week(); });
    connect(m_setup.panel->weekly_compensation_page(),
            &CalendarWeeklyCompensationPage::balance_changed,
            this,
            [this](std::int64_t remaining) { show_weekly_balance(remaining); });
}

// Null when the date has no totals. The pointer refers into m_day_totals, so it must not be kept
// across take_day_totals, which replaces the map.
const application::DayCompensationTotals* CalendarNegotiationMode::day_totals(const QDate& date) const
{
    const auto found = m_day_totals.find(to_local(date));
    return found == m_day_totals.end() ? nullptr : &found->second;
}

void CalendarNegotiationMode::set_overtime_mode(bool overtime_mode)
{
    // Without the dashboard a request for the hours view falls back to attendance. The flag is set
    // first because the refreshes under apply_panel_mode read it.
    m_overtime_mode = overtime_mode && m_setup.with_dashboard;
    m_setup.panel->negotiation_panel()->set_active(m_overtime_mode);
    m_setup.grid->calendar()->set_display_mode(m_overtime_mode ? QStringLiteral("compensation")
                                                               : QStringLiteral("status"));
    apply_panel_mode();
}

void CalendarNegotiationMode::apply_panel_mode()
{
    m_setup.panel->show_view(m_overtime_mode);
    refresh_weekly_compensation_column();
    refresh_compensation_view();
}

void CalendarNegotiationMode::show_first_day()
{
    if (m_overtime_mode) {
        // Cleared beforehand because select_overtime_date leaves the stored day untouched when it
        // is given none; an earlier day would otherwise stay picked when no days are loaded.
        m_selected_overtime_date.reset();
        select_overtime_date(preferred_overtime_date(), true);
    } else {
        m_selected_week.reset();
        m_setup.grid->clear_selection();
        refresh_weekly_compensation_column();
    }
}

void CalendarNegotiationMode::take_day_totals(
    const std::map<domain::LocalDate, application::DayCompensationTotals>& totals, bool negotiation_enabled)
{
    m_day_totals = totals;
    m_setup.panel->negotiation_panel()->set_negotiation_enabled(negotiation_enabled);
    m_setup.panel->weekly_compensation_page()->set_negotiation_enabled(negotiation_enabled);
}

void CalendarNegotiationMode::take_week_contexts(
    const std::map<domain::LocalDate, application::WeeklyCompensationContext>& weeks)
{
    m_week_contexts = weeks;
    // A picked week survives a reload only if the new map still has its start date. This is
    // checked before the column is refreshed, so a dropped week is not passed on as selected.
    if (m_selected_week && m_week_contexts.find(to_local(*m_selected_week)) == m_week_contexts.end()) {
        m_selected_week.reset();
    }
    refresh_weekly_compensation_column();

    if (m_overtime_mode) {
        if (m_selected_week && selected_week_context() != nullptr) {
            refresh_compensation_view();
            m_setup.grid->calendar()->repaint_cells();
        } else {
            // The preference starts with the calendar's own selected date, so a day picked in the
            // shown month is normally picked again after a reload.
            select_overtime_date(preferred_overtime_date(), true);
        }
    } else {
        m_setup.grid->clear_selection();
    }
}

// Sums every entry in m_day_totals without filtering by the shown month; an empty map gives zero
// sums.
QString CalendarNegotiationMode::summary_text() const
{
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
    const CalendarNegotiationPanel& panel = *m_setup.panel->negotiation_panel();
    return QStringLiteral("Trabajado: %1 | Extra: %2 | Recargos: %3 | Total estimado: %4")
        .arg(calendar_minutes_text(worked),
             calendar_minutes_text(overtime),
             panel.money_or_dash(surcharges),
             panel.money_or_dash(estimated));
}

// Tries in turn the calendar's selected date, today, the first day of the shown month with
// compensation minutes, and the first loaded day of that month. The map is ordered by date, so
// "first" means earliest: with 0 minutes on the 1st and 2nd and 90 on the 3rd, the 3rd is chosen.
std::optional<QDate> CalendarNegotiationMode::preferred_overtime_date() const
{
    const CalendarMonthGrid& grid = *m_setup.grid;
    const std::map<QDate, application::EmployeeCalendarDay>& days = m_setup.attendance->days();
    const auto has_payload = [&days](const QDate& date) { return days.find(date) != days.end(); };
    const QDate selected = grid.calendar()->selectedDate();
    if (selected.isValid() && has_payload(selected) && grid.shows_month_of(selected)) {
        return selected;
    }
    const QDate today = m_setup.today();
    if (has_payload(today) && grid.shows_month_of(today)) {
        return today;
    }
    for (const auto& [date, day] : days) {
        const auto* totals = day_totals(date);
        if (grid.shows_month_of(date) && totals != nullptr && totals->compensation_total_minutes > 0) {
            return date;
        }
    }
    for (const auto& [date, day] : days) {
        if (grid.shows_month_of(date)) {
            return date;
        }
    }
    // This day may lie outside the shown month; select_overtime_date then leaves the calendar's
    // selection alone.
    if (!days.empty()) {
        return days.begin()->first;
    }
    return std::nullopt;
}

void CalendarNegotiationMode::select_overtime_date(const std::optional<QDate>& date, bool update_calendar)
{
    if (!date) {
        m_setup.panel->negotiation_panel()->forget_week();
        refresh_compensation_view();
        refresh_overtime_panel();
        return;
    }
    m_selected_overtime_date = date;
    // The week pick has to go first: while an enabled week is selected, refresh_compensation_view
    // keeps the weekly page open and the day would not be seen.
    if (m_selected_week) {
        m_selected_week.reset();
        refresh_weekly_compensation_column();
    }
    EmployeeStatusCalendarWidget* calendar = m_setup.grid->calendar();
    if (update_calendar && m_setup.grid->shows_month_of(*date)) {
        // Blocked so that setting the date from code does not emit the calendar's selection
        // signals as a user's pick would. The month check above matters too, since selecting a
        // date in another month would turn the calendar's page.
        const QSignalBlocker blocker(calendar);
        calendar->setSelectedDate(*date);
    }
    calendar->repaint_cells();
    Q_EMIT grid_layout_needed();
    refresh_compensation_view();
    refresh_overtime_panel();
    // Sent once the page and the day's content are in place, whereas the first layout signal goes
    // out before they change.
    Q_EMIT deferred_grid_layout_needed();
}

void CalendarNegotiationMode::refresh_overtime_panel()
{
    if (!m_overtime_mode) {
        return;
    }
    // The fallback day is only shown; it is not stored as the picked day.
    const std::optional<QDate> day = m_selected_overtime_date ? m_selected_overtime_date : preferred_overtime_date();
    m_setup.panel->negotiation_panel()->show_day(day, day ? day_totals(*day) : nullptr);
}

void CalendarNegotiationMode::negotiate_selected_week()
{
    m_setup.panel->negotiation_panel()->negotiate(m_selected_overtime_date);
}

bool CalendarNegotiationMode::weekly_compensation_enabled() const
{
    return m_setup.with_dashboard && m_overtime_mode;
}

// Null both when no week is picked and when the picked week has no context. The pointer is valid
// only until take_week_contexts replaces the map.
const application::WeeklyCompensationContext* CalendarNegotiationMode::selected_week_context() const
{
    if (!m_selected_week) {
        return nullptr;
    }
    const auto found = m_week_contexts.find(to_local(*m_selected_week));
    return found == m_week_contexts.end() ? nullptr : &found->second;
}

void CalendarNegotiationMode::refresh_weekly_compensation_column()
{
    CalendarMonthGrid& grid = *m_setup.grid;
    if (!weekly_compensation_enabled()) {
        grid.week_buttons()->frame()->hide();
        return;
    }
    grid.week_buttons()->refresh(WeekColumnState{grid.visible_week_starts(),
                                                 &m_week_contexts,
                                                 m_selected_week,
                                                 grid.day_table(),
                                                 grid.panel(),
                                                 grid.zoom().scale()});
}

void CalendarNegotiationMode::on_weekly_compensation_row_clicked(int row_index)
{
    if (row_index < 0 || row_index >= 6) {
        return;
    }
    // Rows count from the first visible Monday in steps of seven days: if that is the 3rd, row 2
    // is the 17th. The range check above keeps the index inside the six entries.
    const QDate week = m_setup.grid->visible_week_starts()[static_cast<std::size_t>(row_index)];
    const auto found = m_week_contexts.find(to_local(week));
    // Clicking a week that has no context or is disabled clears the current pick, which brings
    // back the daily page.
    if (found == m_week_contexts.end() || !found->second.enabled) {
        set_selected_compensation_week(std::nullopt);
        return;
    }
    set_selected_compensation_week(week);
}

void CalendarNegotiationMode::set_selected_compensation_week(const std::optional<QDate>& week_start)
{
    m_selected_week = week_start;
    refresh_weekly_compensation_column();
    refresh_compensation_view();
}

// Stores the pick without redrawing. A following take_week_contexts drops it if the week has no
// context, and refreshes the column.
void CalendarNegotiationMode::keep_selected_week(const QDate& week_start)
{
    m_selected_week = week_start;
}

void CalendarNegotiationMode::refresh_compensation_view()
{
    if (!m_overtime_mode) {
        return;
    }
    const application::WeeklyCompensationContext* context = selected_week_context();
    // A picked week whose context is disabled still gets the daily page, with the negotiate button
    // visible.
    const bool weekly = context != nullptr && context->enabled;
    CalendarNegotiationPanel* negotiation = m_setup.panel->negotiation_panel();
    // The shown day's week can be negotiated from the daily page; the weekly page has its own save.
    negotiation->negotiate_button()->setVisible(!weekly);
    m_setup.panel->overtime_stack()->setCurrentIndex(weekly ? 1 : 0);
    negotiation->title()->setText(weekly ? QStringLiteral("Compensación semanal de horas")
                                         : QStringLiteral("Negociación semanal de extras"));
    if (weekly) {
        m_setup.panel->weekly_compensation_page()->show_week(context);
    } else {
        Q_EMIT splitter_layout_needed();
    }
}

void CalendarNegotiationMode::show_weekly_balance(std::int64_t remaining)
{
    // Only the buttons receive the new balance; m_week_contexts keeps its values, and the next
    // column refresh passes those again.
    m_setup.grid->week_buttons()->show_balance(m_setup.grid->visible_week_starts(), m_selected_week, remaining);
}

void CalendarNegotiationMode::save_selected_weekly_compensation()
{
    if (m_setup.with_dashboard) {
        m_setup.panel->weekly_compensation_page()->save();
    }
}

// Does nothing in the attendance view or when no picked week has a context.
void CalendarNegotiationMode::restyle_week_page()
{
    // The open week page's tiles and option texts take their shades from the profile too.
    if (m_overtime_mode && selected_week_context() != nullptr) {
        m_setup.panel->weekly_compensation_page()->show_week(selected_week_context());
    }
}

} // namespace velmora::ui
