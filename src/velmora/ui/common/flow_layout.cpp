/*
 * Arranges items left to right and wraps them into rows. Both heightForWidth() and setGeometry()
 * run lay_out(), one to measure and the other to place, so the height promised for a width is the
 * height the rows then take. Items that report themselves empty, such as hidden widgets, take
 * neither room nor gap. The layout owns its items until takeAt() hands them out.
 */
#include "velmora/ui/common/flow_layout.h"

#include <algorithm>
#include <vector>

#include <QWidget>

namespace velmora::ui {
namespace {

struct Placed
{
    QLayoutItem* item = nullptr;
    int width = 0;
};

bool expands_sideways(const QLayoutItem& item)
{
    return (item.expandingDirections() & Qt::Horizontal) != 0;
}

} // namespace

FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
{
    setSpacing(spacing);
    // Zeros set explicitly stay in force if the layout is later installed on a widget, where unset
    // margins would come from the style.
    if (parent == nullptr) {
        setContentsMargins(0, 0, 0, 0);
    }
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself to its parent.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty() && expands_sideways(*item)) {
            return Qt::Horizontal;
        }
    }
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return lay_out(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest single item: every other one can move to a row of its own.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty()) {
            size = size.expandedTo(item->minimumSize());
        }
    }
    const QMargins margins = contentsMargins();
    // The height covers just the tallest item; what the wrapped rows need comes from
    // heightForWidth().
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    const QMargins margins = contentsMargins();
    return {width + std::max(shown - 1, 0) * spacing() + margins.left() + margins.right(),
            height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    lay_out(rect, true);
}

// Returns the total height with margins. Both passes overwrite m_rows, so row_count() describes
// whichever ran last.
int FlowLayout::lay_out(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(spacing(), 0);
    int y = area.y();
    int rows = 0;
    std::vector<Placed> row;
    int row_width = 0;

    const auto finish_row = [&] {
        if (row.empty()) {
            return;
        }
        // The room left goes to the items that expand, each up to its maximum.
        int left = area.width() - row_width;
        int growing = 0;
        for (const Placed& placed : row) {
            growing += expands_sideways(*placed.item) ? 1 : 0;
        }
        for (Placed& placed : row) {
            if (left <= 0 || growing == 0) {
                break;
            }
            if (!expands_sideways(*placed.item)) {
                continue;
            }
            // The share is recomputed per item, so what a capped item leaves goes to later ones:
            // with 50 left and two growing, a first item limited to 10 leaves 40 for the second.
            const int grant = std::min(left / growing, placed.item->maximumSize().width() - placed.width);
            placed.width += std::max(grant, 0);
            left -= std::max(grant, 0);
            --growing;
        }
        int height = 0;
        for (const Placed& placed : row) {
            height = std::max(height, placed.item->sizeHint().height());
        }
        if (apply) {
            int x = area.x();
            for (const Placed& placed : row) {
                const int item_height = std::min(placed.item->sizeHint().height(), height);
                placed.item->setGeometry(QRect(x, y + (height - item_height) / 2, placed.width, item_height));
                x += placed.width + gap;
            }
        }
        y += height + gap;
        ++rows;
        row.clear();
        row_width = 0;
    };

    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
        // An item wider than the whole area is cut to it and gets a row to itself.
        const int width = std::min(hint.width(), std::max(area.width(), 0));
        const int needed = row.empty() ? width : row_width + gap + width;
        // With 200 available and a gap of 8, items of 100 and 80 need 188 and share a row; a third
        // of 60 would need 256, so it starts the next.
        if (!row.empty() && needed > area.width()) {
            finish_row();
        }
        // Computed again because finish_row() may just have emptied the row, and a first item has
        // no gap before it.
        row_width = row.empty() ? width : row_width + gap + width;
        row.push_back({item, width});
    }
    // The last row is still pending when the items run out.
    finish_row();
    m_rows = rows;
    // Each row added a gap below itself, so the last one comes off: two rows of 30 with a gap of 8
    // use 68. Without rows there is no gap to remove.
    const int used = rows == 0 ? 0 : y - gap - area.y();
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}

} // namespace velmora::ui
