/*
 * Builds the plain frames, wrapping labels and read-only tables of the calendar's panels, and
 * shares a table's width among its columns. Two measures carry the sizing: the width that shows a
 * column's texts whole, and the smaller one that still shows its title. The needed width and the
 * fit both use them, so pass the same `CalendarColumnFit` to both. Both read the model's current
 * content and have to be called again when it changes.
 */
#include "velmora/ui/calendar/calendar_panel_parts.h"

#include <algorithm>

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/records_table_model.h"

namespace velmora::ui {
namespace {

// A few pixels over the measured text, so a font's rounding never ends a whole text in "…".
constexpr int kTextSlack = 3;

// The wider of cells and title, plus the slack: cells of 80 and a title of 95 give 98.
int whole_width(const QTableView* table, int column)
{
    // The table's own measure of its cells (public as the item view's).
    const int cells = static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(column);
    return std::max(cells, table->horizontalHeader()->sectionSizeHint(column)) + kTextSlack;
}

// The least a column that may elide is cut down to; its cells play no part in it.
int title_width(const QTableView* table, int column)
{
    return std::max(table->horizontalHeader()->sectionSizeHint(column), table->horizontalHeader()->minimumSectionSize());
}

int column_count(const QTableView* table)
{
    // A table without a model counts as having no columns, so the loops over columns do nothing.
    return table->model() != nullptr ? table->model()->columnCount() : 0;
}

} // namespace

QFrame* calendar_surface_frame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("markingsTableSurface"));
    return frame;
}

QLabel* calendar_wrapping_label(const QString& object_name, QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setWordWrap(true);
    // Plain text keeps names or messages containing "<" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    // With the width hint ignored and no minimum, a long text wraps inside the panel instead of
    // forcing it wider.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    return label;
}

QTableView* calendar_records_table(RecordsTableBase* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    // The view does not take ownership of the model; its creator must keep it alive.
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    return table;
}

int calendar_table_needed_width(const QTableView* table, const CalendarColumnFit& fit)
{
    const QScrollBar* rows_bar = table->verticalScrollBar();
    // Starts with what the columns cannot use: the frame on both sides and the scroll bar, if it
    // is showing.
    int needed = 2 * table->frameWidth() + (rows_bar->isVisible() ? rows_bar->width() : 0);
    for (int column = 0; column < column_count(table); ++column) {
        const bool narrowed = fit.free_text_column == column && !fit.free_text_asks_whole;
        needed += narrowed ? title_width(table, column) : whole_width(table, column);
    }
    return needed;
}

void fit_calendar_table(QTableView* table, const CalendarColumnFit& fit)
{
    const int columns = column_count(table);
    const int room = table->viewport()->width();
    // Before the first layout the viewport may have no width, and fitting into that would squeeze
    // the columns.
    if (columns == 0 || room <= 0) {
        return;
    }
    int whole = 0;
    for (int column = 0; column < columns; ++column) {
        if (fit.free_text_column != column) {
            table->setColumnWidth(column, whole_width(table, column));
            // Reads the width back, since the view may hold another than was asked; a hidden
            // column counts as 0.
            whole += table->columnWidth(column);
        }
    }
    int least = whole;
    if (fit.free_text_column && *fit.free_text_column >= 0 && *fit.free_text_column < columns) {
        const int free = *fit.free_text_column;
        const std::optional<int> two = fit.two_line_column;
        if (two && *two >= 0 && *two < columns && *two != free && room - whole < whole_width(table, free)) {
            // Short of room for the free text: the phrase goes onto two lines before the free text is cut further.
            const int single = table->columnWidth(*two);
            // With room 300, fixed columns of 200 including a phrase of 90, and a free text
            // needing 130, only 100 is left. Broken to 60, the phrase frees 30 and the free text
            // fits.
            const int broken = std::max(two_line_width(*table, *two, single), title_width(table, *two) + kTextSlack);
            if (broken < single) {
                table->setColumnWidth(*two, broken);
                whole -= single - broken;
                least = whole;
            }
        }
        least += title_width(table, free);
        // The free column takes all that is left but never less than its title, even if the table
        // must then scroll.
        table->setColumnWidth(free, std::max(room - whole, title_width(table, free)));
    } else if (fit.spare_column >= 0 && fit.spare_column < columns && whole < room) {
        // Room 300 and columns of 240 widen the spare column by 60.
        table->setColumnWidth(fit.spare_column, table->columnWidth(fit.spare_column) + room - whole);
    }
    // Fitted, the columns fill the view: a pixel the frame takes later never brings a scroll bar for nothing. Only
    // columns that cannot fit scroll sideways.
    table->setHorizontalScrollBarPolicy(least <= room ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

} // namespace velmora::ui
