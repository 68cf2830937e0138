#pragma once

#include <QObject>

#include "velmora/ui/calendar/calendar_leave_history.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/calendar_zoom.h"

class QFrame;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmora::ui {

/// What the side panel's three parts work with.
struct SidePanelSetup
{
    LeaveHistorySetup leave_history;
    NegotiationPanelSetup negotiation;
    WeeklyCompensationSetup weekly;
};

/// The calendar dialog's right panel: the leave history with its collapse button in the attendance view; the
/// negotiation header over the day page and the weekly compensation page in the negotiation view. It holds the
/// panel's widths for the view shown and the history's state, and the width its tables need.
class CalendarSidePanel : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHistoryCollapsedWidth = 64;
    static constexpr int kHistoryExpandedMinWidth = 330;

    /// The panel is built in `parent` (the splitter); its parts live in `dialog`, which is also their boxes' parent.
    CalendarSidePanel(SidePanelSetup setup, QWidget* dialog, QWidget* parent);

    QFrame* history_panel() const
    {
        return m_history_panel;
    }
    QToolButton* history_toggle_button() const
    {
        return m_history_toggle;
    }
    CalendarLeaveHistory* leave_history() const
    {
        return m_leave_history;
    }
    CalendarNegotiationPanel* negotiation_panel() const
    {
        return m_negotiation;
    }
    CalendarWeeklyCompensationPage* weekly_compensation_page() const
    {
        return m_weekly;
    }
    /// The negotiation view's two pages: the day page first, the weekly page second.
    QStackedLayout* overtime_stack() const
    {
        return m_overtime_stack;
    }
    bool history_expanded() const
    {
        return m_history_expanded;
    }

    /// Shows the negotiation view's header and pages, or the leave history's.
    void show_view(bool overtime_mode);
    /// The history's body and buttons, the panel's bounds and the toggle follow.
    void set_history_expanded(bool expanded);
    /// The panel's share of a splitter `total` wide: the collapsed width, or its share widened to what its table
    /// needs as far as the calendar keeps its least width.
    int history_right_width(int total) const;
    /// Fits the shown tables' columns to their contents and present widths.
    void refit_table_widths();
    /// No answer is applied and no box is shown any more.
    void close();

Q_SIGNALS:
    /// The toggle asked to expand or collapse the history.
    void history_toggled(bool expanded);

private:
    void build_leave_history_section(QVBoxLayout* layout, LeaveHistorySetup setup);
    void build_negotiation_section(QVBoxLayout* layout, NegotiationPanelSetup negotiation, WeeklyCompensationSetup weekly);
    void sync_history_toggle_button();
    /// The side panel's width that holds its shown table's columns whole (the free text at its title's width).
    int panel_width_for_tables() const;

    QWidget* m_dialog = nullptr;
    CalendarZoom m_zoom;
    bool m_overtime_mode = false;
    bool m_history_expanded = true;
    QFrame* m_history_panel = nullptr;
    CalendarLeaveHistory* m_leave_history = nullptr;
    QToolButton* m_history_toggle = nullptr;
    CalendarNegotiationPanel* m_negotiation = nullptr;
    QFrame* m_overtime_body = nullptr;
    QStackedLayout* m_overtime_stack = nullptr;
    CalendarWeeklyCompensationPage* m_weekly = nullptr;
};

} // namespace velmora::ui
