// The calendar dialog's layout passes: the grid and its week column, the splitter's shares, and the dialog fitted to
// its content and screen at a zoomed font.
#include "velmora/ui/calendar/calendar_dialog_layout.h"

#include <algorithm>

#include <QDialog>
#include <QFrame>
#include <QLayout>
#include <QSplitter>

#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/calendar_negotiation_mode.h"
#include "velmora/ui/calendar/calendar_side_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/common/screen_room.h"

namespace velmora::ui {

CalendarDialogLayout::CalendarDialogLayout(QDialog* dialog,
                                           QSplitter* splitter,
                                           CalendarMonthGrid* grid,
                                           CalendarSidePanel* panel,
                                           CalendarNegotiationMode* mode)
    : QObject(dialog)
    , m_dialog(dialog)
    , m_splitter(splitter)
    , m_grid(grid)
    , m_panel(panel)
    , m_mode(mode)
    , m_zoom(dialog)
{}

void CalendarDialogLayout::close()
{
    m_closing = true;
}

void CalendarDialogLayout::sync_calendar_view_layout()
{
    m_grid->update_calendar_height();
    m_grid->stabilize_calendar_viewport();
    // The week column is the negotiation view's: it lines up with the grid's rows only there.
    m_mode->refresh_weekly_compensation_column();
}

void CalendarDialogLayout::post_layout_setup()
{
    sync_calendar_view_layout();
    m_grid->relayout_legend(m_mode->overtime_mode());
    rebalance_splitter();
    fit_to_content();
    if (m_dialog->layout() != nullptr) {
        m_dialog->layout()->activate();
    }
    m_panel->refit_table_widths();
}

void CalendarDialogLayout::refit_at_new_zoom()
{
    m_opening_size_fitted = false;
    post_layout_setup();
}

int CalendarDialogLayout::splitter_total() const
{
    int total = 0;
    for (int size : m_splitter->sizes()) {
        total += size;
    }
    return total > 0 ? total : std::max(m_dialog->width() - 48, 760);
}

void CalendarDialogLayout::set_splitter_sizes(int total, int right)
{
    const int left = std::max(total - right, CalendarMonthGrid::kLeftPanelLeastWidth);
    // Chips laid out for a wider panel would hold the panel at that width, however much the side panel needs.
    m_grid->relayout_legend(m_mode->overtime_mode(), left);
    m_splitter->setSizes({left, right});
    // The legend's columns follow the new width; laid out again, the left panel may shrink to its share.
    m_grid->relayout_legend(m_mode->overtime_mode());
    m_splitter->setSizes({left, right});
}

void CalendarDialogLayout::rebalance_splitter()
{
    const int total = splitter_total();
    set_splitter_sizes(total, m_panel->history_right_width(total));
}

void CalendarDialogLayout::apply_history_splitter_width()
{
    if (m_mode->overtime_mode()) {
        rebalance_splitter();
        return;
    }
    const int total = splitter_total();
    const int right = m_panel->history_right_width(total);
    const int width = m_panel->history_expanded() ? right : std::max(right, CalendarSidePanel::kHistoryCollapsedWidth);
    set_splitter_sizes(total, width);
}

void CalendarDialogLayout::refit_panel_to_tables()
{
    rebalance_splitter();
    if (m_dialog->layout() != nullptr) {
        m_dialog->layout()->activate();
    }
    m_panel->refit_table_widths();
}

void CalendarDialogLayout::refit_after_resize()
{
    sync_calendar_view_layout();
    m_grid->relayout_legend(m_mode->overtime_mode());
    m_panel->refit_table_widths();
    rebalance_splitter();
    m_panel->weekly_compensation_page()->fit_day_cards();
    refresh_button_text_fit(m_dialog);
}

void CalendarDialogLayout::fit_to_content()
{
    // A large zoom makes the header, legend, grid and week column need more than the opening size: the dialog never
    // goes below what they need (as far as the screen allows), so nothing is laid out past its edges.
    QLayout* root = m_dialog->layout();
    // At the normal zoom (or smaller) the opening and minimum sizes hold everything.
    if (root == nullptr || m_closing || m_zoom.scale() <= 1.0) {
        return;
    }
    root->activate();
    const QSize room = client_room(*m_dialog);
    QSize needed = root->minimumSize();
    // The grid may shrink to its compact height when the dialog is short; only that much of it is a need.
    const QWidget* calendar = m_grid->calendar();
    const int compact = std::min(m_zoom.scaled(CalendarMonthGrid::kCompactHeight), calendar->minimumHeight());
    needed.setHeight(needed.height() - (calendar->minimumHeight() - compact));
    needed = needed.expandedTo(QSize(kMinimumWidth, kMinimumHeight));
    // The splitter does not pass its panels' wrapped texts on: the right panel asks for their height itself, once
    // the dialog shows and the panel is laid out. Before that (the opening lays the dialog out while its first reading
    // runs) the panel is a sliver, and its texts' height made the dialog as tall as the screen.
    const QFrame* history_panel = m_panel->history_panel();
    QLayout* panel = history_panel->layout();
    if (m_dialog->isVisible() && panel != nullptr && panel->hasHeightForWidth() && history_panel->width() > 0) {
        const int extra = panel->totalHeightForWidth(history_panel->width()) - history_panel->height();
        if (extra > 0) {
            needed.setHeight(std::max(needed.height(), m_dialog->height() + extra));
        }
    }
    if (!room.isEmpty()) {
        needed = needed.boundedTo(room);
    }
    if (m_dialog->minimumSize() != needed) {
        m_dialog->setMinimumSize(needed);
    }
    QSize target = m_dialog->size().expandedTo(needed);
    if (!m_opening_size_fitted) {
        // The opening width holds the legend, grid and panel side by side at the normal zoom; a larger font needs
        // as much more. The height follows from what the content needs (above).
        QSize opening(m_zoom.scaled(kOpeningWidth), kOpeningHeight);
        if (const QRect screen = screen_room(*m_dialog); !screen.isEmpty()) {
            opening = opening.boundedTo((screen.size() * 0.92).boundedTo(room));
        }
        target = target.expandedTo(opening);
    }
    m_opening_size_fitted = true;
    if (target != m_dialog->size()) {
        m_dialog->resize(target);
        root->activate();
        sync_calendar_view_layout();
    }
}

} // namespace velmora::ui
