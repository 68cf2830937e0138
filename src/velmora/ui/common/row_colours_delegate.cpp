#include "velmora/ui/common/row_colours_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace velmora::ui {

void RowColoursDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant background = index.data(Qt::BackgroundRole);
    if (!background.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    if ((item.state & QStyle::State_Selected) != 0) {
        // The row's own grey would sit on the selection colour.
        item.palette.setBrush(QPalette::Text, item.palette.brush(QPalette::HighlightedText));
        item.backgroundBrush = QBrush();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        return;
    }
    painter->save();
    painter->fillRect(item.rect, qvariant_cast<QColor>(background));
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.isValid() ? qvariant_cast<QColor>(foreground) : item.palette.color(QPalette::Text));
    painter->setFont(item.font);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_area = item.rect.adjusted(margin, 0, -margin, 0);
    painter->drawText(text_area,
                      static_cast<int>(item.displayAlignment),
                      item.fontMetrics.elidedText(item.text, item.textElideMode, text_area.width()));
    painter->restore();
}

} // namespace velmora::ui
