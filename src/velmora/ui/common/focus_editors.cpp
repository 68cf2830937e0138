#include "velmora/ui/common/focus_editors.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QScrollBar>
#include <QWheelEvent>

namespace velmora::ui {

namespace {

bool calendar_open(QDateTimeEdit* editor)
{
    // calendarWidget() would create a calendar on demand; only an open popup counts.
    if (!editor->calendarPopup()) {
        return false;
    }
    const QCalendarWidget* calendar = editor->calendarWidget();
    return calendar != nullptr && calendar->isVisible();
}

void set_up_year_editor(QDateTimeEdit* editor)
{
    set_up_calendar_year_editor(editor->calendarWidget());
}

} // namespace

void set_up_calendar_year_editor(QCalendarWidget* calendar)
{
    if (calendar == nullptr) {
        return;
    }
    auto* year = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    if (year == nullptr) {
        return;
    }
    year->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    year->setAccelerated(true);
    year->setKeyboardTracking(false);
    year->setWrapping(false);
    year->setAlignment(Qt::AlignCenter);
    year->setMinimumWidth(std::max(year->minimumWidth(), 86));
}

void scroll_enclosing_area(QWidget* editor, QWheelEvent* event)
{
    QAbstractScrollArea* area = nullptr;
    for (QWidget* parent = editor->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        area = qobject_cast<QAbstractScrollArea*>(parent);
        if (area != nullptr) {
            break;
        }
    }
    if (area == nullptr) {
        event->ignore();
        return;
    }
    int amount = event->pixelDelta().y();
    if (amount == 0) {
        amount = static_cast<int>(std::floor(event->angleDelta().y() / 2.0));
    }
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(bar->value() - amount);
    event->accept();
}

void FocusComboBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void FocusSpinBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void FocusDoubleSpinBox::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void FocusDateEdit::setCalendarPopup(bool enable)
{
    QDateEdit::setCalendarPopup(enable);
    if (enable) {
        set_up_year_editor(this);
    }
}

void FocusDateEdit::wheelEvent(QWheelEvent* event)
{
    if (calendar_open(this)) {
        QDateEdit::wheelEvent(event);
        return;
    }
    event->ignore();
}

void FocusTimeEdit::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

void FocusDateTimeEdit::setCalendarPopup(bool enable)
{
    QDateTimeEdit::setCalendarPopup(enable);
    if (enable) {
        set_up_year_editor(this);
    }
}

void FocusDateTimeEdit::wheelEvent(QWheelEvent* event)
{
    if (calendar_open(this)) {
        QDateTimeEdit::wheelEvent(event);
        return;
    }
    event->ignore();
}

void WheelSafeDoubleSpinBox::wheelEvent(QWheelEvent* event)
{
    scroll_enclosing_area(this, event);
}

void WheelSafeComboBox::wheelEvent(QWheelEvent* event)
{
    scroll_enclosing_area(this, event);
}

} // namespace velmora::ui
