#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <QDate>
#include <QObject>
#include <QPointer>

#include "velmora/ui/calendar/calendar_zoom.h"

class QEvent;
class QFrame;
class QPalette;
class QPushButton;
class QTableView;
class QWidget;

namespace velmora::ui {

class CalendarLegend;
class CalendarWeekButtons;
class EmployeeStatusCalendarWidget;

/// The calendar dialog's left panel: the legend, the week column and the month grid, with the grid's navigation
/// bar, its six week rows kept in place, its height for its width, and clicks and the wheel on its days (the wheel
/// never changes the month; a released click names its day, which the host opens once the event loop turns).
class CalendarMonthGrid : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinStableHeight = 430;
    static constexpr int kMaxStableHeight = 520;
    /// The least the grid shrinks to when the panel is shorter than the height rule.
    static constexpr int kCompactHeight = 300;
    /// The month arrows' width at 100 %, around the style's icon; both grow with the zoom.
    static constexpr int kMonthArrowWidth = 36;
    /// The least the panel keeps at 100 %, whatever the side panel's tables ask for.
    static constexpr int kLeftPanelLeastWidth = 450;

    /// The panel is built in `parent` (the splitter); `dialog` is the window it is laid out and zoomed in.
    CalendarMonthGrid(QWidget* dialog, const QDate& today, QWidget* parent);

    QWidget* panel() const
    {
        return m_panel;
    }
    CalendarLegend* legend() const
    {
        return m_legend;
    }
    EmployeeStatusCalendarWidget* calendar() const
    {
        return m_calendar;
    }
    CalendarWeekButtons* week_buttons() const
    {
        return m_week;
    }
    QFrame* weekly_compensation_column() const;
    const std::array<QPushButton*, 6>& weekly_compensation_buttons() const;
    const CalendarZoom& zoom() const
    {
        return m_zoom;
    }
    /// The grid's internal day table; null when the calendar has none.
    QTableView* day_table() const
    {
        return m_calendar_view;
    }

    /// The visible range's first and last day.
    std::pair<QDate, QDate> visible_range() const;
    /// The six shown weeks' Mondays, top to bottom.
    std::vector<QDate> visible_week_starts() const;
    bool shows_month_of(const QDate& date) const;

    static int calendar_height_for_width(int width);
    /// The grid and the week column take the height rule's height for the grid's width.
    void update_calendar_height();
    /// Keeps the six week rows in place: no scroll bars, scrolled to the top.
    void stabilize_calendar_viewport();
    /// The legend's columns for the panel's width, or for the width it is about to be given; the grid's height
    /// follows the legend's rows.
    void relayout_legend(bool overtime_mode, std::optional<int> planned_width = std::nullopt);
    /// The calendar's surface takes the dialog's; the chips its surface and text.
    void follow_palette(const QPalette& palette);
    void clear_selection();
    /// The grid is neither laid out nor listened to any more.
    void close();

Q_SIGNALS:
    /// The day table was resized: the week column should line up with its rows again.
    void day_table_resized();
    /// A wheel turn was kept from changing the month.
    void wheel_blocked();
    /// A click was released on a day's cell.
    void day_released(const QDate& date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_calendar(const QDate& today);
    void configure_calendar_navigation();

    QWidget* m_dialog = nullptr;
    CalendarZoom m_zoom;
    QWidget* m_panel = nullptr;
    CalendarLegend* m_legend = nullptr;
    CalendarWeekButtons* m_week = nullptr;
    EmployeeStatusCalendarWidget* m_calendar = nullptr;
    QTableView* m_calendar_view = nullptr;
    QPointer<QWidget> m_calendar_viewport;
    bool m_closing = false;
};

} // namespace velmora::ui
