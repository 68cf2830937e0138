#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>

namespace velmora::ui {

/// A table view whose grid is painted by the view itself, in pieces short enough that the raster engine fills each
/// on the UI thread. Qt's own grid draws every column line the height of the viewport in one go, and the engine
/// hands a line that long to its thread pool in segments and waits for them: a few dozen lines a paint cost the
/// results page tens of milliseconds of thread wakeups on a busy machine. The grid keeps the style's colour and
/// Qt's geometry, so the cells and the lines land on the same pixels as before.
class ResultsTableView : public QTableView
{
    Q_OBJECT

public:
    /// The tallest piece of a column line filled at once: below the span count at which the engine splits a fill.
    static constexpr int kGridPieceHeight = 64;

    explicit ResultsTableView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint_grid(const QRegion& region);
};

/// The plain cells of the results tables: painted as QStyledItemDelegate paints them, and sized as it sizes them,
/// but each text's size is remembered. Columns fitted to their contents measure every row around the visible ones
/// at every new table, and the style lays out each text again; the texts of a long range repeat (times, durations,
/// rates), so most measures become a lookup. What is remembered is dropped when the font, the style or the layout
/// direction changes.
class ResultsCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /// Remembered sizes beyond this many are dropped all at once.
    static constexpr qsizetype kRememberedSizes = 20000;

    explicit ResultsCellDelegate(QAbstractItemView* view);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// What the size of a text depends on besides the text; a change forgets the sizes.
    struct Context
    {
        QFont font;
        int state = 0;
        int features = 0;
        QSize decoration;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        const QStyle* style = nullptr;
        bool operator==(const Context&) const = default;
    };

    mutable Context m_context;
    mutable QHash<QString, QSize> m_sizes;
};

} // namespace velmora::ui
