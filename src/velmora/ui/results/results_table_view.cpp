/*
 * Paints the grid of the results tables over the cells Qt has drawn, and remembers the sizes of
 * plain cells. A paint runs Qt's own pass first, then walks the update region piece by piece,
 * turning pixels into row and column ranges and filling one-pixel lines. The delegate answers a
 * measure from its map while the font, state, style and direction stay the same, and otherwise
 * asks the base class. Its event filter on the view empties that map when the view's look changes.
 */
#include "velmora/ui/results/results_table_view.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace velmora::ui {

ResultsTableView::ResultsTableView(QWidget* parent)
    : QTableView(parent)
{
    // The grid keeps its place in the cells' geometry, but Qt draws no line of it: paint_grid does.
    setGridStyle(Qt::NoPen);
}

void ResultsTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (showGrid()) {
        paint_grid(event->region());
    }
}

void ResultsTableView::paint_grid(const QRegion& region)
{
    QHeaderView* columns = horizontalHeader();
    QHeaderView* rows = verticalHeader();
    if (columns->count() == 0 || rows->count() == 0) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    const bool right_to_left = isRightToLeft();
    // The last pixel the cells reach, as the view itself bounds them.
    const int content_right = columns->length() - columns->offset() - (right_to_left ? 0 : 1);
    // Ten rows of 42 scrolled by 100 end at 420 - 100 - 1 = 319, so no column line runs into the
    // empty space below.
    const int content_bottom = rows->length() - rows->offset() - 1;

    QPainter painter(viewport());
    // Both ends are inclusive: from 0 to 149 the pieces are 64, 64 and 22 pixels tall.
    const auto fill_column_line = [&](int x, int top, int bottom) {
        for (int y = top; y <= bottom; y += kGridPieceHeight) {
            painter.fillRect(QRect(x, y, 1, std::min(kGridPieceHeight, bottom - y + 1)), colour);
        }
    };
    for (QRect area : region) {
        area.setBottom(std::min(area.bottom(), content_bottom));
        if (right_to_left) {
            area.setLeft(std::max(area.left(), viewport()->width() - content_right));
        } else {
            area.setRight(std::min(area.right(), content_right));
        }
        if (area.isEmpty()) {
            continue; // the piece lies past the last row or column
        }
        // Right to left, the left pixel falls on the higher visual index, so the ends are swapped
        // to keep the loop below ascending.
        int left = columns->visualIndexAt(area.left());
        int right = columns->visualIndexAt(area.right());
        if (right_to_left) {
            std::swap(left, right);
        }
        // An index of -1 means no section lies under that pixel; the range then widens to the
        // first or last column.
        left = left == -1 ? 0 : left;
        right = right == -1 ? columns->count() - 1 : right;
        int bottom = rows->visualIndexAt(area.bottom());
        bottom = bottom == -1 ? rows->count() - 1 : bottom;
        // As Qt's own pass: with alternating colours over hidden rows, every piece of the update starts its row
        // lines at the first row shown.
        int top = 0;
        if (alternatingRowColors() && rows->sectionsHidden()) {
            const int scrolled = rows->offset();
            // Here y is the bottom edge of row `top`: with rows of 42 and an offset of 100 it
            // passes 42 and 84 and stops at 126, leaving top at 2.
            for (int y = rows->sectionSize(top); y <= scrolled && top < bottom; y += rows->sectionSize(top)) {
                ++top;
            }
        } else {
            top = rows->visualIndexAt(area.top());
        }
        if (top == -1 || top > bottom) {
            continue;
        }
        while (bottom > top && rows->isSectionHidden(rows->logicalIndex(bottom))) {
            --bottom;
        }
        for (int visual = top; visual <= bottom; ++visual) {
            const int row = rows->logicalIndex(visual);
            if (!rows->isSectionHidden(row)) {
                // The line takes the row's last pixel: a row of 42 at position 0 has it at y = 41.
                const int y = rowViewportPosition(row) + rowHeight(row) - 1;
                painter.fillRect(QRect(area.left(), y, area.width(), 1), colour);
            }
        }
        for (int visual = left; visual <= right; ++visual) {
            const int column = columns->logicalIndex(visual);
            if (!columns->isSectionHidden(column)) {
                // A column ends at its left edge when the layout runs right to left, so its line
                // moves there.
                const int x = columnViewportPosition(column) + (right_to_left ? 0 : columnWidth(column) - 1);
                fill_column_line(x, area.top(), area.bottom());
            }
        }
    }
}

ResultsCellDelegate::ResultsCellDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
{
    view->installEventFilter(this);
}

QSize ResultsCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only a cell whose size rests on its text and alignment alone is remembered.
    for (const int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole, Qt::CheckStateRole}) {
        if (index.data(role).isValid()) {
            return QStyledItemDelegate::sizeHint(option, index);
        }
    }
    const Context context{option.font,
                          static_cast<int>(option.state),
                          static_cast<int>(option.features),
                          option.decorationSize,
                          option.direction,
                          option.widget != nullptr ? option.widget->style() : nullptr};
    // The limit is tested before the lookup, so the map never grows past kRememberedSizes, and
    // even a text already known is measured again once it is full.
    if (!(context == m_context) || m_sizes.size() >= kRememberedSizes) {
        m_sizes.clear();
        m_context = context;
    }
    // The alignment leads the key: the same text aligned otherwise may lay out otherwise.
    QString key = QString::number(index.data(Qt::TextAlignmentRole).toInt(), 16);
    // Hex digits hold no bar, so the first one ends the alignment: 0x84 with "08:00" gives
    // "84|08:00".
    key += QLatin1Char('|');
    key += index.data(Qt::DisplayRole).toString();
    const auto found = m_sizes.constFind(key);
    if (found != m_sizes.constEnd()) {
        return *found;
    }
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    m_sizes.insert(key, size);
    return size;
}

bool ResultsCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Polish:
        // A style sheet can change under the same style pointer, which the context comparison
        // alone would not notice.
        m_sizes.clear();
        break;
    default:
        break;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace velmora::ui
