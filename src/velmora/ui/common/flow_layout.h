#pragma once

#include <QLayout>
#include <QList>

namespace velmora::ui {

/// A toolbar row that wraps: items keep their preferred widths left to right and move to a new row when the next one
/// does not fit, so a large zoom or a narrow page never squeezes a control below what it needs. In each row the items
/// that expand sideways (a filter field) share the room left, up to their maximum width. Rows are as tall as their
/// tallest item, with the items centred in them.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    /// How many rows the items take at the width last laid out.
    int row_count() const
    {
        return m_rows;
    }

private:
    int lay_out(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    mutable int m_rows = 0;
};

} // namespace velmora::ui
