#pragma once

#include <QObject>

#include "velmora/ui/calendar/calendar_zoom.h"

class QDialog;
class QSplitter;

namespace velmora::ui {

class CalendarMonthGrid;
class CalendarNegotiationMode;
class CalendarSidePanel;

/// The calendar dialog's layout passes: the grid lined up with its week column, the splitter shared between the
/// grid's panel and the side panel, and the dialog fitted to what a zoomed font makes its content need, as far as
/// the screen allows.
class CalendarDialogLayout : public QObject
{
    Q_OBJECT

public:
    /// The least size at the normal zoom; larger fonts raise it to what the content needs.
    static constexpr int kOpeningWidth = 1080;
    static constexpr int kOpeningHeight = 700;
    static constexpr int kMinimumWidth = 820;
    static constexpr int kMinimumHeight = 540;

    CalendarDialogLayout(QDialog* dialog,
                         QSplitter* splitter,
                         CalendarMonthGrid* grid,
                         CalendarSidePanel* panel,
                         CalendarNegotiationMode* mode);

    /// The grid's height and rows, and the week column level with them.
    void sync_calendar_view_layout();
    /// Everything laid out once the dialog's widgets have their sizes.
    void post_layout_setup();
    /// A changed zoom fits the dialog again, as an opening does.
    void refit_at_new_zoom();
    /// Raises the minimum size (and the size) to what the laid-out content needs; on the first call also opens the
    /// dialog as much larger as the zoomed font is.
    void fit_to_content();
    void rebalance_splitter();
    /// The side panel's width after the history was expanded or collapsed.
    void apply_history_splitter_width();
    /// New rows may need a wider panel: the splitter and the columns follow.
    void refit_panel_to_tables();
    /// What a resize changes: the grid, the legend, the tables, the splitter and the week page's cards.
    void refit_after_resize();
    /// Nothing is laid out any more.
    void close();

private:
    int splitter_total() const;
    /// The legend takes the columns of the width it is about to get first, then the splitter gives it that width.
    void set_splitter_sizes(int total, int right);

    QDialog* m_dialog = nullptr;
    QSplitter* m_splitter = nullptr;
    CalendarMonthGrid* m_grid = nullptr;
    CalendarSidePanel* m_panel = nullptr;
    CalendarNegotiationMode* m_mode = nullptr;
    CalendarZoom m_zoom;
    bool m_opening_size_fitted = false;
    bool m_closing = false;
};

} // namespace velmora::ui
