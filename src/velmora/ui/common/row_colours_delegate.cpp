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
    QColor fill = qvariant_cast<QColor>(background);
    QColor text = item.palette.color(QPalette::Text);
    if (fill.alpha() < 255) {
        // A tint is laid over the window's surface (the profiles paint table surfaces with gradients); the
        // profile's text colour may not read on the blend.
        const QColor under = (widget != nullptr ? widget->window()->palette() : item.palette).color(QPalette::Window);
        const double alpha = fill.alphaF();
        fill = QColor::fromRgbF(static_cast<float>(fill.redF() * alpha + under.redF() * (1.0 - alpha)),
                                static_cast<float>(fill.greenF() * alpha + under.greenF() * (1.0 - alpha)),
                                static_cast<float>(fill.blueF() * alpha + under.blueF() * (1.0 - alpha)));
        text = fill.toHsl().lightness() >= 128 ? QColor(0x1f, 0x29, 0x37) : QColor(Qt::white);
    }
    painter->fillRect(item.rect, fill);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(foreground.isValid() ? qvariant_cast<QColor>(foreground) : text);
    painter->setFont(item.font);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_area = item.rect.adjusted(margin, 0, -margin, 0);
    // Where the view wraps and the row has room for the lines, as the other rows' text: else elided on one line.
    const int alignment = static_cast<int>(item.displayAlignment);
    const int wrapped = alignment | Qt::TextWordWrap;
    const QRect lines = item.fontMetrics.boundingRect(text_area, wrapped, item.text);
    if ((item.features & QStyleOptionViewItem::WrapText) != 0 &&
        item.fontMetrics.horizontalAdvance(item.text) > text_area.width() && lines.width() <= text_area.width() &&
        lines.height() <= text_area.height()) {
        painter->drawText(text_area, wrapped, item.text);
    } else {
        painter->drawText(
            text_area, alignment, item.fontMetrics.elidedText(item.text, item.textElideMode, text_area.width()));
    }
    painter->restore();
}

} // namespace velmora::ui
