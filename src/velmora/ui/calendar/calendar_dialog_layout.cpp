// The calendar dialog's panels at work: clicks and the wheel on the grid, the legend re-flowed, the history panel
// opened and closed with its splitter, resizing and closing.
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
#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_month_header.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

void EmployeeAttendanceCalendarDialog::post_layout_setup()
{
    sync_calendar_view_layout();
    m_grid->relayout_legend(m_overtime_mode);
    rebalance_splitter();
    fit_to_content();
    if (layout() != nullptr) {
        layout()->activate();
    }
    refit_table_widths();
}

void EmployeeAttendanceCalendarDialog::sync_calendar_view_layout()
{
    m_grid->update_calendar_height();
    m_grid->stabilize_calendar_viewport();
    refresh_weekly_compensation_column();
}

void EmployeeAttendanceCalendarDialog::set_history_expanded(bool expanded, bool adjust_splitter)
{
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
        m_history_panel->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_history_panel->setMinimumWidth(kHistoryCollapsedWidth);
        m_history_panel->setMaximumWidth(kHistoryCollapsedWidth);
    }
    sync_history_toggle_button();
    if (adjust_splitter && can_run_deferred_ui(false)) {
        schedule(QStringLiteral("history-splitter"), [this] {
            if (m_overtime_mode) {
                rebalance_splitter();
            } else {
                apply_history_splitter_width(history_right_width(splitter_total()));
            }
        });
    }
}

void EmployeeAttendanceCalendarDialog::sync_history_toggle_button()
{
    m_history_toggle->setVisible(!m_overtime_mode);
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
    if (isVisible()) {
        m_zoom.scale_icon_buttons();
    }
}

int EmployeeAttendanceCalendarDialog::splitter_total() const
{
    int total = 0;
    for (int size : m_splitter->sizes()) {
        total += size;
    }
    return total > 0 ? total : std::max(width() - 48, 760);
}

int EmployeeAttendanceCalendarDialog::history_right_width(int total) const
{
    if (!m_overtime_mode && !m_history_expanded) {
        return kHistoryCollapsedWidth;
    }
    // The bounds grow with a zoomed font, whose panel texts need that much more width. Beyond its share the panel
    // takes what its table's dates and times need whole, as far as the calendar keeps its least width.
    const int least = m_overtime_mode ? m_zoom.scaled(340) : m_zoom.scaled(kHistoryExpandedMinWidth);
    const double share = m_overtime_mode ? 0.37 : 0.38;
    const int usual = std::clamp(static_cast<int>(total * share), least, m_zoom.scaled(500));
    const int room = std::max(total - m_zoom.scaled(kLeftPanelLeastWidth), least);
    return std::max(usual, std::min(panel_width_for_tables(), room));
}

int EmployeeAttendanceCalendarDialog::panel_width_for_tables() const
{
    const QTableView* table = m_overtime_mode ? m_negotiation->future_table() : m_leave_history->table();
    const int needed = m_overtime_mode ? m_negotiation->needed_table_width() : m_leave_history->needed_table_width();
    // What the panel puts around the table (its margins and the surface's), as laid out now.
    constexpr int kUsualChrome = 48;
    const bool laid_out = table->isVisible() && table->width() > 0 && m_history_panel->width() > table->width();
    return needed + (laid_out ? m_history_panel->width() - table->width() : kUsualChrome);
}

void EmployeeAttendanceCalendarDialog::refit_panel_to_tables()
{
    if (m_is_closing || !can_run_deferred_ui(false)) {
        return;
    }
    schedule(QStringLiteral("panel-tables"), [this] {
        rebalance_splitter();
        if (layout() != nullptr) {
            layout()->activate();
        }
        refit_table_widths();
    });
}

void EmployeeAttendanceCalendarDialog::rebalance_splitter()
{
    const int total = splitter_total();
    const int right = history_right_width(total);
    // The legend takes the columns of the width it is about to get first: chips laid out for a wider panel would
    // hold the panel at that width, however much the side panel needs.
    m_grid->relayout_legend(m_overtime_mode, std::max(total - right, kLeftPanelLeastWidth));
    m_splitter->setSizes({std::max(total - right, kLeftPanelLeastWidth), right});
    // The legend's columns follow the new width; laid out again, the left panel may shrink to its share.
    m_grid->relayout_legend(m_overtime_mode);
    m_splitter->setSizes({std::max(total - right, kLeftPanelLeastWidth), right});
}

void EmployeeAttendanceCalendarDialog::apply_history_splitter_width(int right)
{
    if (m_overtime_mode) {
        rebalance_splitter();
        return;
    }
    const int width = m_history_expanded ? right : std::max(right, kHistoryCollapsedWidth);
    const int total = splitter_total();
    m_grid->relayout_legend(m_overtime_mode, std::max(total - width, kLeftPanelLeastWidth));
    m_splitter->setSizes({std::max(total - width, kLeftPanelLeastWidth), width});
    m_grid->relayout_legend(m_overtime_mode);
    m_splitter->setSizes({std::max(total - width, kLeftPanelLeastWidth), width});
}

void EmployeeAttendanceCalendarDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (m_is_closing || m_grid == nullptr) {
        return;
    }
    m_header->place_month_summary();
    sync_calendar_view_layout();
    m_grid->relayout_legend(m_overtime_mode);
    refit_table_widths();
    rebalance_splitter();
    m_weekly->fit_day_cards();
    refresh_button_text_fit(this);
    // The splitter's new sizes reach the tables with the next layout pass: their stretching columns are fitted
    // again then, or a panel that shrank would keep the wider columns and scroll sideways.
    schedule(QStringLiteral("table-widths"), [this] { refit_table_widths(); });
}

void EmployeeAttendanceCalendarDialog::refit_table_widths()
{
    m_leave_history->fit_columns();
    m_negotiation->fit_columns();
}

void EmployeeAttendanceCalendarDialog::closeEvent(QCloseEvent* event)
{
    m_is_closing = true;
    m_attendance->close();
    m_leave_history->close();
    m_pending_open_event_id.reset();
    m_negotiation->close();
    m_weekly->close();
    m_lifecycle->shutdown();
    m_grid->close();
    QDialog::closeEvent(event);
}

} // namespace velmora::ui
