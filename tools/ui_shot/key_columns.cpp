/*
 * Reports key columns of record tables that are not wholly visible sideways. `check_key_columns`
 * walks the window's tables, keeps those with a row-buttons column, and tests each key column
 * first in the table itself and then in views pinned over it. Findings are appended, so the
 * caller's earlier ones stay.
 */
#include "key_columns.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

#include "text_room.h"
#include "velmora/ui/common/table_actions_delegate.h"

namespace velmora::ui_shot {
namespace {

bool row_buttons(const QTableView& table, int column)
{
    return qobject_cast<const ui::TableActionsDelegate*>(table.itemDelegateForColumn(column)) != nullptr;
}

// Simplifying folds line breaks and repeated spaces, so a wrapped or padded heading still compares
// equal to "Estado".
QString title(const QTableView& table, int column)
{
    return table.model()->headerData(column, Qt::Horizontal).toString().simplified();
}

/// Whether the column's whole section lies inside the view's visible area.
bool whole_in_view(const QTableView& view, int column)
{
    const QHeaderView* header = view.horizontalHeader();
    if (header->isSectionHidden(column) || header->sectionSize(column) <= 0) {
        return false;
    }
    // Negative once the column is scrolled past the left edge. In an 800 px view a column at 700
    // passes with a width of 101 and fails with 102.
    const int left = header->sectionViewportPosition(column);
    // The grid line may take the last pixel.
    return left >= 0 && left + header->sectionSize(column) <= view.viewport()->width() + 1;
}

/// Whether a view laid over the table's visible area shows the column whole there instead.
bool pinned_in_view(const QTableView& table, int column)
{
    // Both geometries are relative to the table, so they compare directly. The shared model makes
    // a column number mean the same in both views.
    const QRect area = table.viewport()->geometry();
    for (const QTableView* pinned : table.findChildren<QTableView*>(Qt::FindDirectChildrenOnly)) {
        if (pinned->isVisibleTo(&table) && pinned->model() == table.model() &&
            pinned->geometry().left() >= area.left() && pinned->geometry().right() <= area.right() &&
            whole_in_view(*pinned, column)) {
            return true;
        }
    }
    return false;
}

} // namespace

void check_key_columns(const QWidget& window, QStringList& findings)
{
    for (const QTableView* table : window.findChildren<QTableView*>()) {
        if (table->model() == nullptr || !table->isVisibleTo(&window) || table->viewport()->width() <= 0) {
            continue;
        }
        const QHeaderView* header = table->horizontalHeader();
        // A first pass over all columns, because an "Estado" heading alone does not make a table
        // count.
        bool records = false;
        for (int column = 0; column < header->count(); ++column) {
            records = records || row_buttons(*table, column);
        }
        // A wide report grid without row buttons scrolls sideways by design.
        if (!records) {
            continue;
        }
        for (int column = 0; column < header->count(); ++column) {
            const bool key = row_buttons(*table, column) ||
                             title(*table, column).compare(QStringLiteral("Estado"), Qt::CaseInsensitive) == 0;
            // Hidden columns are skipped explicitly: `whole_in_view` returns false for them and
            // they would be reported.
            if (!key || header->isSectionHidden(column) || whole_in_view(*table, column) ||
                pinned_in_view(*table, column)) {
                continue;
            }
            const int left = header->sectionViewportPosition(column);
            // A column at 1200, 120 wide, in a 1264 px view reads "ocupa 1200..1320 px, la vista
            // mide 1264".
            findings << QStringLiteral("%1: columna \"%2\" fuera de la vista (ocupa %3..%4 px, la vista mide %5)")
                            .arg(describe(*table, QString()), title(*table, column))
                            .arg(left)
                            .arg(left + header->sectionSize(column))
                            .arg(table->viewport()->width());
        }
    }
}

} // namespace velmora::ui_shot
