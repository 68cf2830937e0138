/*
 * Keeps an editable list of saved prefixes in which a removable row carries a painted mark that
 * works as a button. The delegate only draws the mark; the box's event filter tests presses
 * against the same role and width, so drawing and hit test have to change together. A press on the
 * mark just emits remove_requested: the row stays until remove_all is called.
 */
#include "velmora/ui/employees/prefix_combo_box.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace velmora::ui {

void PrefixComboDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(kPrefixRemovableRole).toBool()) {
        return;
    }
    painter->save();
    painter->setPen(QColor(160, 176, 198));
    // QRect::right() is left + width - 1, hence the + 1: in a row of x 0 to 199 the zone covers
    // 176 to 199, 24 pixels.
    const QRect zone(
        option.rect.right() - kPrefixRemoveZone + 1, option.rect.top(), kPrefixRemoveZone, option.rect.height());
    painter->drawText(zone, Qt::AlignCenter, QStringLiteral("x"));
    painter->restore();
}

PrefixComboBox::PrefixComboBox(QWidget* parent)
    : FocusComboBox(parent)
{
    // Has to come before the lineEdit() calls, which give null until the box is editable.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(12);
    setItemDelegate(new PrefixComboDelegate(this));
    lineEdit()->setPlaceholderText(QStringLiteral("Ej: DEV"));
    lineEdit()->setClearButtonEnabled(false);
    lineEdit()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    setToolTip(QStringLiteral("Prefijo de codigo (ej. DEV). Click para abrir la lista guardada."));
    addItem(QString(), QString());
    setItemData(0, false, kPrefixRemovableRole);
}

void PrefixComboBox::add_prefix(const QString& prefix, int position)
{
    // Row 0 belongs to the empty item, so a position below 1 appends, as does one past the end:
    // with 3 items, -1, 0 and 7 all give row 3.
    const int at = position < 1 || position > count() ? count() : position;
    insertItem(at, prefix, prefix);
    setItemData(at, true, kPrefixRemovableRole);
}

int PrefixComboBox::count_of(const QString& prefix) const
{
    int found = 0;
    for (int i = 0; i < count(); ++i) {
        if (itemData(i, kPrefixValueRole).toString() == prefix) {
            ++found;
        }
    }
    return found;
}

bool PrefixComboBox::remove_all(const QString& prefix)
{
    bool removed = false;
    // Runs backwards because removeItem moves the later rows up, and stops at 1 so the empty item
    // survives even an empty prefix.
    for (int i = count() - 1; i >= 1; --i) {
        if (itemData(i, kPrefixValueRole).toString() == prefix) {
            removeItem(i);
            removed = true;
        }
    }
    return removed;
}

bool PrefixComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched == view()->viewport() && m_swallow_release) {
        // The release of a press in the removal zone must not select the row either.
        m_swallow_release = false;
        return true;
    }
    if (event->type() != QEvent::MouseButtonPress) {
        return FocusComboBox::eventFilter(watched, event);
    }
    if (watched == lineEdit()) {
        if (count() > 1) {
            showPopup();
        }
        return false;
    }
    if (watched == view()->viewport()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPoint at = press->position().toPoint();
        const QModelIndex index = view()->indexAt(at);
        if (index.isValid() && index.data(kPrefixRemovableRole).toBool() &&
            at.x() >= view()->viewport()->width() - kPrefixRemoveZone) {
            // Set before the signal, since a slot may run an event loop in which the release
            // arrives.
            m_swallow_release = true;
            Q_EMIT remove_requested(index.data(kPrefixValueRole).toString());
            return true;
        }
    }
    return FocusComboBox::eventFilter(watched, event);
}

} // namespace velmora::ui
