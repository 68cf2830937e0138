// The calendar dialog's appearance: legend chips and theme colours, the zoom's scale, the dialog fitted to its
// content and screen, the month navigation, and the calendar's height for its width.
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_month_header.h"
#include "velmora/ui/calendar/calendar_week_buttons.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/common/screen_room.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"

namespace velmora::ui {

void EmployeeAttendanceCalendarDialog::apply_theme_colours()
{
    // A change of window flags in the constructor re-parents the dialog and sends a style change before the calendar
    // exists; the colours follow when it is shown.
    if (m_applying_theme || m_grid == nullptr || m_header == nullptr) {
        return;
    }
    m_applying_theme = true;
    m_grid->follow_palette(palette());
    m_header->follow_palette(palette());
    // The open week page's tiles and option texts take their shades from the profile too.
    if (m_overtime_mode && selected_week_context() != nullptr) {
        m_weekly->show_week(selected_week_context());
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

void EmployeeAttendanceCalendarDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    apply_theme_colours();
    m_zoom.scale_icon_buttons();
    if (!m_is_closing) {
        m_header->place_month_summary();
    }
    sync_calendar_view_layout();
    fit_to_content();
    schedule(QStringLiteral("post-layout"), [this] { post_layout_setup(); });
}

void EmployeeAttendanceCalendarDialog::fit_to_content()
{
    // A large zoom makes the header, legend, grid and week column need more than the opening size: the dialog never
    // goes below what they need (as far as the screen allows), so nothing is laid out past its edges.
    QLayout* root = layout();
    // At the normal zoom (or smaller) the opening and minimum sizes hold everything.
    if (root == nullptr || m_is_closing || m_zoom.scale() <= 1.0) {
        return;
    }
    root->activate();
    const QRect room = screen_room(*this);
    QSize needed = root->minimumSize();
    // The grid may shrink to its compact height when the dialog is short; only that much of it is a need.
    const int compact = std::min(m_zoom.scaled(kCalendarCompactHeight), calendar()->minimumHeight());
    needed.setHeight(needed.height() - (calendar()->minimumHeight() - compact));
    needed = needed.expandedTo(QSize(kMinimumWidth, kMinimumHeight));
    // The splitter does not pass its panels' wrapped texts on: the right panel asks for their height itself.
    QLayout* panel = m_history_panel->layout();
    if (panel != nullptr && panel->hasHeightForWidth() && m_history_panel->width() > 0) {
        const int extra = panel->totalHeightForWidth(m_history_panel->width()) - m_history_panel->height();
        if (extra > 0) {
            needed.setHeight(std::max(needed.height(), height() + extra));
        }
    }
    if (!room.isEmpty()) {
        needed = needed.boundedTo(room.size());
    }
    if (minimumSize() != needed) {
        setMinimumSize(needed);
    }
    QSize target = size().expandedTo(needed);
    if (!m_opening_size_fitted) {
        // The opening width holds the legend, grid and panel side by side at the normal zoom; a larger font needs
        // as much more. The height follows from what the content needs (above).
        QSize opening(m_zoom.scaled(kOpeningWidth), kOpeningHeight);
        if (!room.isEmpty()) {
            opening = opening.boundedTo(room.size() * 0.92);
        }
        target = target.expandedTo(opening);
    }
    m_opening_size_fitted = true;
    if (target != size()) {
        resize(target);
        layout()->activate();
        sync_calendar_view_layout();
    }
}

int EmployeeAttendanceCalendarDialog::calendar_height_for_width(int width)
{
    return CalendarMonthGrid::calendar_height_for_width(width);
}

} // namespace velmora::ui
