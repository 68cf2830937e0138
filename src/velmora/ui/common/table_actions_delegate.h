#pragma once

#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QColor>
#include <QPersistentModelIndex>
#include <QRect>
#include <QStyle>
#include <QStyledItemDelegate>

#include "velmora/ui/common/table_action.h"

class QAbstractItemView;

namespace velmora::ui {

/// Finds the icon of an action drawn over `grounds`: the opaque colours of the cell under its buttons (empty when
/// not known).
using ActionIconSource = std::function<QIcon(const QString& icon_name,
                                             const QWidget* widget,
                                             QStyle::StandardPixmap fallback,
                                             const std::vector<QColor>& grounds)>;

/// The contrast a row button's tint keeps against its cell. The icons are thin strokes drawn small, whose edges blend
/// into the ground over much of their width: the colour asks for well over the 3:1 its drawn strokes must keep.
inline constexpr double kRowIconContrastMinimum = 7.0;

/// The delegate's default: the icon provider's icon for the name (the style's fallback only when it has none),
/// tinted for the ground it is drawn on, since painted row buttons get no stylesheet: the dark profiles' light tint
/// of `tint_object_name` (the default tint when empty or unknown) or the icon files' ink, whichever reaches
/// kRowIconContrastMinimum against every ground, else the nearest colour that does (or black or white where none
/// can). Without grounds the view's own ground is taken; a light profile's icon on no known ground is left as drawn.
/// Tinted icons are kept per name, as every repaint asks again.
ActionIconSource provider_action_icons(const QString& tint_object_name = {});

/// Publishes an action column's preferred width in the table's property "actionColumnPreferredWidths" (a map from
/// the column's number, as text, to its width in pixels at 100 %), beside any column published before.
void publish_action_column_preferred_width(QAbstractItemView& table, int column, int width);

struct TableActionsOptions
{
    int button_size = 26;
    int spacing = 6;
    int minimum_width = 38;
    ActionIconSource icon_source;
};

/// Paints one column of a table as a row of small icon buttons per cell and reports their clicks; the buttons are
/// painted and hit-tested, never real widgets. A click fires only when press and release hit the same enabled action.
class TableActionsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /// The clicked action's kind and the cell it was painted in.
    using Callback = std::function<void(int kind, const QModelIndex& index)>;
    /// Sizes below their floors (20, 0 and 38 pixels) are raised to them.
    explicit TableActionsDelegate(Callback callback, QObject* parent = nullptr, TableActionsOptions options = {});

    int button_size() const
    {
        return m_button_size;
    }
    /// The configured button size at 100 %, its icon grown to the interface zoom.
    int button_side() const;
    int spacing() const
    {
        return m_spacing;
    }
    int minimum_width() const
    {
        return m_minimum_width;
    }

    /// The icon painted for the action over `grounds` (the cell's colours under it, see `cell_grounds`).
    QIcon icon_for(const TableAction& action, const QWidget* widget, const std::vector<QColor>& grounds = {}) const;
    /// The opaque colours a cell shows under its buttons as the view paints it in `option`'s state (selected,
    /// alternate, hovered, its model's background): the cell's background drawn over each colour the view's own
    /// ground takes, read at the buttons' centres. `option` is the cell's, its rect in the view's coordinates.
    std::vector<QColor> cell_grounds(const QStyleOptionViewItem& option, const std::vector<QRect>& rects) const;
    /// The cell's visible actions, in order.
    TableActions actions(const QModelIndex& index) const;
    /// One square per visible action, centred in the cell.
    std::vector<QRect> button_rects(const QRect& cell, int count) const;

    /// The whole row of buttons at the interface zoom.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /// The least width the cell's buttons are drawn in: their size at 100 %. A narrower column than the size hint
    /// draws smaller icons, down to that.
    int compact_width(const QModelIndex& index) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event,
                     QAbstractItemModel* model,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event,
                   QAbstractItemView* view,
                   const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    struct Hit
    {
        QPersistentModelIndex index;
        int kind = 0;

        bool operator==(const Hit& other) const
        {
            return index == other.index && kind == other.kind;
        }
    };

    std::optional<TableAction>
    action_at(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& point) const;
    void repaint(const QStyleOptionViewItem& option, const QPersistentModelIndex& index) const;

    Callback m_callback;

    int m_button_size;
    int m_spacing;
    int m_minimum_width;
    ActionIconSource m_icon_source;
    std::optional<Hit> m_hovered;
    std::optional<Hit> m_pressed;
    /// The grounds read per look of a cell, as every repaint asks again; emptied when it grows large.
    mutable std::map<std::vector<qint64>, std::vector<QColor>> m_grounds;
};

/// A delegate callback that hands `handler` the table's own action enum and the clicked row.
template <typename Kind, typename Handler>
TableActionsDelegate::Callback typed_action_callback(Handler handler)
{
    static_assert(std::is_enum_v<Kind>, "an action kind is a table's enum");
    return [handler = std::move(handler)](int kind, const QModelIndex& index) {
        handler(static_cast<Kind>(kind), index.row());
    };
}

} // namespace velmora::ui
