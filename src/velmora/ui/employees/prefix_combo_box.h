#pragma once

#include <QStyledItemDelegate>

#include "velmora/ui/common/focus_editors.h"

namespace velmora::ui {

/// Item data of the prefix list: the prefix, and whether the "x" zone may remove it.
inline constexpr int kPrefixValueRole = Qt::UserRole;
inline constexpr int kPrefixRemovableRole = Qt::UserRole + 1;
/// Width of the removal zone at the right of a removable row.
inline constexpr int kPrefixRemoveZone = 24;

/// Paints a lower-case "x" in the removal zone of every removable row.
class PrefixComboDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/// The editable list of saved code prefixes: an empty first item that stays, then removable prefixes. A press in
/// the text field opens the list; a press in the removal zone of a row reports the prefix and selects nothing.
class PrefixComboBox : public FocusComboBox
{
    Q_OBJECT

public:
    explicit PrefixComboBox(QWidget* parent = nullptr);

    /// Inserts a removable prefix; the empty item is always first.
    void add_prefix(const QString& prefix, int position = -1);
    /// How many items hold this value.
    int count_of(const QString& prefix) const;
    /// Removes every item holding the value; true when one was removed.
    bool remove_all(const QString& prefix);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void remove_requested(const QString& prefix);

private:
    bool m_swallow_release = false;
};

} // namespace velmora::ui
