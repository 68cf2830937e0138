#pragma once

#include <QHeaderView>
#include <QList>
#include <QString>
#include <QStringList>

namespace velmora::ui {

/// A group title over a span of columns, with one subtitle per column of the span.
struct HeaderGroup
{
    int start = 0;
    int span = 1;
    QString title;
    QStringList subtitles;
};

/// A horizontal header that paints two-level titles; the sections themselves are painted without text.
class GroupedHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 52;

    explicit GroupedHeaderView(QWidget* parent = nullptr);

    /// Spans below 1 count as 1.
    void set_groups(QList<HeaderGroup> groups);
    const QList<HeaderGroup>& groups() const
    {
        return m_groups;
    }

    QSize sizeHint() const override;

protected:
    /// What the painted titles need, not the model's header: a one-column group needs its bold title, a wider group
    /// its subtitle in each column and an equal share of its bold title across the columns shown.
    QSize sectionSizeFromContents(int logical_index) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logical_index) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool dark_look() const;
    const HeaderGroup* group_of(int logical_index) const;

    QList<HeaderGroup> m_groups;
};

} // namespace velmora::ui
