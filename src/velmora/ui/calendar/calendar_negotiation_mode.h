#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QDate>
#include <QObject>
#include <QString>

#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/domain/date_time.h"

namespace velmora::ui {

class CalendarAttendanceMode;
class CalendarMonthGrid;
class CalendarSidePanel;

/// What the negotiation view works with.
struct NegotiationModeSetup
{
    /// Without the dashboard the view cannot be reached.
    bool with_dashboard = true;
    /// The clock's day, read when asked.
    std::function<QDate()> today;
    CalendarMonthGrid* grid = nullptr;
    CalendarSidePanel* panel = nullptr;
    /// The shown days of the last page.
    const CalendarAttendanceMode* attendance = nullptr;
};

/// The calendar's negotiation view: the switch into it and out of it, the day totals and week contexts of the
/// loaded page, the header's sums, the day shown in the side panel, and the week picked in the week column beside
/// the grid with the weekly compensation page it opens. The grid and the side panel are the host's; what has to be
/// laid out again is asked of the host through the signals.
class CalendarNegotiationMode : public QObject
{
    Q_OBJECT

public:
    CalendarNegotiationMode(NegotiationModeSetup setup, QObject* parent);

    bool overtime_mode() const
    {
        return m_overtime_mode;
    }
    std::optional<QDate> selected_overtime_date() const
    {
        return m_selected_overtime_date;
    }
    std::optional<QDate> selected_compensation_week() const
    {
        return m_selected_week;
    }
    const std::map<domain::LocalDate, application::WeeklyCompensationContext>& week_contexts() const
    {
        return m_week_contexts;
    }

    /// Enters or leaves the view: the grid paints pay compositions or statuses, the side panel its pages.
    void set_overtime_mode(bool overtime_mode);
    /// The side panel, the week column and the compensation page as the view asks.
    void apply_panel_mode();
    /// Entered, the view shows its preferred day; left, no week stays picked and the grid's selection goes.
    void show_first_day();
    /// A loaded page's day totals, and the settings switch it was read with.
    void take_day_totals(const std::map<domain::LocalDate, application::DayCompensationTotals>& totals,
                         bool negotiation_enabled);
    /// A loaded page's week contexts: the picked week stays when it is still shown.
    void take_week_contexts(const std::map<domain::LocalDate, application::WeeklyCompensationContext>& weeks);
    /// "Trabajado: … | Extra: … | Recargos: … | Total estimado: …" for the shown range.
    QString summary_text() const;
    void select_overtime_date(const std::optional<QDate>& date, bool update_calendar);
    void on_weekly_compensation_row_clicked(int row_index);
    void save_selected_weekly_compensation();
    /// Opens the negotiation of the shown day's week and stores the answer.
    void negotiate_selected_week();
    /// The week column for the shown weeks; hidden outside the view.
    void refresh_weekly_compensation_column();
    /// The saved week stays picked when the page is read again.
    void keep_selected_week(const QDate& week_start);
    /// The open week page takes the profile's shades again.
    void restyle_week_page();

Q_SIGNALS:
    /// The grid's height, rows and week column should be laid out now.
    void grid_layout_needed();
    /// … and once more when the event loop turns.
    void deferred_grid_layout_needed();
    /// The side panel's width may have to follow its page.
    void splitter_layout_needed();

private:
    std::optional<QDate> preferred_overtime_date() const;
    const application::DayCompensationTotals* day_totals(const QDate& date) const;
    const application::WeeklyCompensationContext* selected_week_context() const;
    bool weekly_compensation_enabled() const;
    void set_selected_compensation_week(const std::optional<QDate>& week_start);
    void refresh_compensation_view();
    void refresh_overtime_panel();
    /// The selected week's button shows what is left of it.
    void show_weekly_balance(std::int64_t remaining);

    NegotiationModeSetup m_setup;
    bool m_overtime_mode = false;
    std::map<domain::LocalDate, application::DayCompensationTotals> m_day_totals;
    std::map<domain::LocalDate, application::WeeklyCompensationContext> m_week_contexts;
    std::optional<QDate> m_selected_overtime_date;
    std::optional<QDate> m_selected_week;
};

} // namespace velmora::ui
