#pragma once

#include <optional>

#include <QString>

class QFrame;
class QLabel;
class QTableView;
class QWidget;

namespace velmora::ui {

class RecordsTableBase;

// The pieces the calendar's panels are built of.

/// A framed surface of the side panel.
QFrame* calendar_surface_frame(QWidget* parent);
/// A plain-text label that wraps and lets its panel narrow it.
QLabel* calendar_wrapping_label(const QString& object_name, QWidget* parent, const QString& text = {});
/// A read-only table of whole rows, one selected at a time, without row numbers.
QTableView* calendar_records_table(RecordsTableBase* model, QWidget* parent);

/// How a panel's table shares its width among its columns.
struct CalendarColumnFit
{
    /// The one column whose texts may end in "…" (a free text); none keeps every text whole.
    std::optional<int> free_text_column;
    /// The column that takes the room left over when there is no free text.
    int spare_column = 0;
    /// The free text is short (a concept's name): the panel asks room for it whole, though it may still elide.
    bool free_text_asks_whole = false;
    /// A column whose texts may break at a space onto two lines (a short phrase among dates): broken while the free
    /// text would otherwise be narrower than its texts, its room going to the free text. The rows must then be two
    /// lines tall (`two_line_row_height`).
    std::optional<int> two_line_column = std::nullopt;
};

/// The width the table needs (frame and vertical scroll bar included) for every column whole but the free-text one,
/// which keeps its title's width (or its own, when it asks for it).
int calendar_table_needed_width(const QTableView* table, const CalendarColumnFit& fit);
/// Sizes the columns into the table's viewport: every column but the free-text one as wide as its widest cell and
/// its title, so numbers, times and dates are never cut; the free-text column takes the rest, down to its title's
/// width, and elides. Room left over goes to the free-text column (or the spare one). The two-line column gives way
/// first, down to its texts broken onto two lines.
void fit_calendar_table(QTableView* table, const CalendarColumnFit& fit);

} // namespace velmora::ui
