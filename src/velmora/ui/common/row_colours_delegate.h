#pragma once

#include <QStyledItemDelegate>

namespace velmora::ui {

/// Keeps the colours a row carries in its model (an inactive employee's or schedule's grey) under every visual
/// profile: the premium stylesheets paint every item with their own background, which would leave the row's text
/// colour on a background it was not chosen for. A selected row is drawn as any selected row, in the selection's
/// text colour, so it stays readable. A translucent row colour (a tint) is blended over the view's base and its text
/// without a colour of its own is dark or white, whichever reads on the blend.
class RowColoursDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace velmora::ui
