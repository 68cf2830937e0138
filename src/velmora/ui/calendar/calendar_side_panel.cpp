// The calendar dialog's right panel: leave history or negotiation pages, the history collapsed and expanded, and the
// panel's widths.
#include "velmora/ui/calendar/calendar_side_panel.h"

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/calendar_panel_parts.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

// The frame goes into the splitter while this object and its three parts are children of the
// dialog. Both sections share one vertical layout, and visibility alone decides which of them is
// seen. Nothing here sets the panel's width bounds or the toggle's icon, so show_view or
// set_history_expanded has to run before the panel is used.
CalendarSidePanel::CalendarSidePanel(SidePanelSetup setup, QWidget* dialog, QWidget* parent)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_zoom(dialog)
{
    m_history_panel = new QFrame(parent);
    m_history_panel->setObjectName(QStringLiteral("markingsPanelCard"));
    auto* layout = new QVBoxLayout(m_history_panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    build_leave_history_section(layout, std::move(setup.leave_history));
    build_negotiation_section(layout, std::move(setup.negotiation), std::move(setup.weekly));
}

// The toggle sits in the history's header rather than its body, so it stays reachable when the
// body, title and add button are hidden.
void CalendarSidePanel::build_leave_history_section(QVBoxLayout* layout, LeaveHistorySetup setup)
{
    m_leave_history = new CalendarLeaveHistory(std::move(setup), m_dialog);
    m_history_toggle = new QToolButton(m_leave_history->header());
    m_history_toggle->setObjectName(QStringLiteral("employeeLeaveHistoryToggleButton"));
    m_history_toggle->setCheckable(true);
    m_history_toggle->setCursor(Qt::PointingHandCursor);
    m_history_toggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_history_toggle->setIconSize(QSize(20, 20));
    m_history_toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_history_toggle->setAutoRaise(true);
    m_history_toggle->setStyleSheet(
        QStringLiteral("QToolButton, QToolButton:checked, QToolButton:!checked, QToolButton:hover, "
                       "QToolButton:pressed { border: none; background: transparent; padding: 0px; }"));
    // A click only reports the wanted state. The body and the panel's bounds change when
    // set_history_expanded is called in answer.
    connect(m_history_toggle, &QToolButton::toggled, this, [this](bool checked) { Q_EMIT history_toggled(checked); });
    m_leave_history->header()->layout()->addWidget(m_history_toggle);
    layout->addWidget(m_leave_history->header());
    // The stretch gives the body all the height its header leaves. The negotiation body below has
    // the same stretch, but a hidden widget takes no room in a layout.
    layout->addWidget(m_leave_history->body(), 1);
}

void CalendarSidePanel::build_negotiation_section(QVBoxLayout* layout,
                                                  NegotiationPanelSetup negotiation,
                                                  WeeklyCompensationSetup weekly)
{
    m_negotiation = new CalendarNegotiationPanel(std::move(negotiation), m_dialog);
    layout->addWidget(m_negotiation->header());

    m_overtime_body = calendar_surface_frame(m_history_panel);
    auto* overtime_body = new QVBoxLayout(m_overtime_body);
    overtime_body->setContentsMargins(10, 10, 10, 10);
    overtime_body->setSpacing(8);
    // The stacked layout needs a host widget of its own to sit as one stretched item inside the
    // surface's vertical layout.
    auto* stack_host = new QWidget(m_overtime_body);
    m_overtime_stack = new QStackedLayout(stack_host);
    m_overtime_stack->setContentsMargins(0, 0, 0, 0);
    // The order of the two additions fixes the page indexes, day page 0 and weekly page 1, and the
    // first one added is the current page at the start.
    m_overtime_stack->addWidget(m_negotiation->day_page());
    m_weekly = new CalendarWeeklyCompensationPage(std::move(weekly), m_dialog);
    m_overtime_stack->addWidget(m_weekly->page());
    overtime_body->addWidget(stack_host, 1);
    m_overtime_body->hide();
    layout->addWidget(m_overtime_body, 1);
}

// The mode is stored before set_history_expanded runs, because that method reads it to choose
// visibility and bounds. Passing the stored expansion back in keeps the user's choice across a
// visit to the negotiation view.
void CalendarSidePanel::show_view(bool overtime_mode)
{
    m_overtime_mode = overtime_mode;
    m_leave_history->header()->setVisible(!m_overtime_mode);
    m_leave_history->body()->setVisible(!m_overtime_mode && m_history_expanded);
    m_negotiation->header()->setVisible(m_overtime_mode);
    m_overtime_body->setVisible(m_overtime_mode);
    set_history_expanded(m_history_expanded);
}

void CalendarSidePanel::set_history_expanded(bool expanded)
{
    // Stored in the negotiation view too, where the history stays hidden, so it takes effect on
    // the return to the leave history.
    m_history_expanded = expanded;
    const bool show_history = !m_overtime_mode && expanded;
    m_leave_history->body()->setVisible(show_history);
    m_leave_history->title()->setVisible(show_history);
    m_leave_history->add_button()->setVisible(show_history);
    // The bounds grow with a zoomed font as the splitter's share does (history_right_width).
    if (m_overtime_mode) {
        // No upper bound: the tables' dates and times may need more than the usual share (history_right_width).
        m_history_panel->setMinimumWidth(m_zoom.scaled(340));
        m_history_panel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else if (expanded) {
        m_history_panel->setMinimumWidth(m_zoom.scaled(kHistoryExpandedMinWidth));
        // Also lifts the fixed maximum that a collapsed history leaves behind; without this the
        // panel could not widen again.
        m_history_panel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        // Equal minimum and maximum pin the width, so the splitter cannot drag a collapsed panel
        // wider. Unlike the other bounds this one does not follow the zoom.
        m_history_panel->setMinimumWidth(kHistoryCollapsedWidth);
        m_history_panel->setMaximumWidth(kHistoryCollapsedWidth);
    }
    sync_history_toggle_button();
}

void CalendarSidePanel::sync_history_toggle_button()
{
    m_history_toggle->setVisible(!m_overtime_mode);
    // Without the blocker setChecked would emit toggled, and history_toggled would report a change
    // the user did not ask for.
    const QSignalBlocker blocker(m_history_toggle);
    m_history_toggle->setChecked(m_history_expanded);
    // An icon button of the shared provider, so the dark profiles tint the chevron too.
    configure_icon_button(m_history_toggle,
                          m_history_expanded ? QStringLiteral("chevron_down") : QStringLiteral("chevron_right"),
                          m_history_expanded ? QStringLiteral("Ocultar historial de incapacidades y permisos")
                                             : QStringLiteral("Mostrar historial de incapacidades y permisos"),
                          m_history_expanded ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight,
                          24,
                          22);
    m_history_toggle->setText(QString());
    // The call above passed fixed sizes, so an open dialog needs its zoom applied to the icon
    // buttons again.
    if (m_dialog->isVisible()) {
        m_zoom.scale_icon_buttons();
    }
}

int CalendarSidePanel::history_right_width(int total) const
{
    if (!m_overtime_mode && !m_history_expanded) {
        return kHistoryCollapsedWidth;
    }
    // The bounds grow with a zoomed font, whose panel texts need that much more width. Beyond its share the panel
    // takes what its table's dates and times need whole, as far as the calendar keeps its least width.
    const int least = m_overtime_mode ? m_zoom.scaled(340) : m_zoom.scaled(kHistoryExpandedMinWidth);
    const double share = m_overtime_mode ? 0.37 : 0.38;
    // At normal zoom an expanded history in a splitter of 1400 gets 500 (38% is 532) and in one of
    // 800 gets 330 (38% is 304). The clamp needs its lower bound below the upper one, so the least
    // widths must stay under 500.
    const int usual = std::clamp(static_cast<int>(total * share), least, m_zoom.scaled(500));
    // In a splitter too narrow for both sides the panel's own least width wins over the
    // calendar's.
    const int room = std::max(total - m_zoom.scaled(CalendarMonthGrid::kLeftPanelLeastWidth), least);
    // The tables can only widen the panel. With a usual width of 500 and room for 560, a need of
    // 620 gives 560 and a need of 450 leaves 500.
    return std::max(usual, std::min(panel_width_for_tables(), room));
}

// Only the table of the current view counts. What surrounds it is measured as panel width minus
// table width: a panel of 400 around a table of 340 adds 60, so a need of 480 gives 540.
int CalendarSidePanel::panel_width_for_tables() const
{
    const QTableView* table = m_overtime_mode ? m_negotiation->future_table() : m_leave_history->table();
    const int needed = m_overtime_mode ? m_negotiation->needed_table_width() : m_leave_history->needed_table_width();
    // What the panel puts around the table (its margins and the surface's), as laid out now.
    constexpr int kUsualChrome = 48;
    // A hidden table or one not yet laid out has no meaningful width, so the usual allowance is
    // used instead. The last test keeps the difference above zero.
    const bool laid_out = table->isVisible() && table->width() > 0 && m_history_panel->width() > table->width();
    return needed + (laid_out ? m_history_panel->width() - table->width() : kUsualChrome);
}

// Both tables are fitted whichever view is shown.
void CalendarSidePanel::refit_table_widths()
{
    m_leave_history->fit_columns();
    m_negotiation->fit_columns();
}

void CalendarSidePanel::close()
{
    m_leave_history->close();
    m_negotiation->close();
    m_weekly->close();
}

} // namespace velmora::ui
