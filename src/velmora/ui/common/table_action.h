#pragma once

#include <type_traits>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStyle>
#include <QVariant>

namespace velmora::ui {

/// The item data role through which a model hands a cell's actions to the actions delegate.
inline constexpr int TABLE_ACTIONS_ROLE = Qt::UserRole + 52;

/// One icon button painted in a table cell; the click reports the kind and the row it was painted in.
struct TableAction
{
    /// The table's own action enum as a number; see action_kind.
    int kind = 0;
    QString icon_name;
    QString tooltip;
    /// The style's icon when the named one cannot be loaded.
    QStyle::StandardPixmap fallback = QStyle::SP_FileIcon;
    /// A disabled action is painted greyed out and ignores clicks.
    bool enabled = true;
    /// An invisible action takes no room and is ignored entirely.
    bool visible = true;

    bool operator==(const TableAction& other) const = default;
};

using TableActions = QList<TableAction>;

/// A table's action enum as the kind stored in a TableAction.
template <typename Kind>
constexpr int action_kind(Kind kind)
{
    static_assert(std::is_enum_v<Kind>, "an action kind is a table's enum");
    return static_cast<int>(kind);
}

} // namespace velmora::ui

Q_DECLARE_METATYPE(velmora::ui::TableAction)
