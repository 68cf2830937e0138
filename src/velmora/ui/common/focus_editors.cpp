#include "velmora/ui/common/focus_editors.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"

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
    follow_zoom_in_calendar_arrows(editor->calendarWidget());
}

// The section whose text holds the cursor position `position`; on a separator the nearest one, the earlier on a tie.
// Only the editor knows where its sections lie (an unfinished section is shorter), so each is selected in turn and
// its selection read; the caller selects the answer afterwards.
QDateTimeEdit::Section section_at_text_position(QDateTimeEdit* editor, QLineEdit* text, int position)
{
    QDateTimeEdit::Section nearest = QDateTimeEdit::NoSection;
    int nearest_distance = 0;
    for (int index = 0; index < editor->sectionCount(); ++index) {
        const QDateTimeEdit::Section section = editor->sectionAt(index);
        editor->setSelectedSection(section);
        const int start = text->selectionStart();
        if (start < 0) {
            continue;
        }
        const int end = start + text->selectionLength();
        const int distance = position < start ? start - position : std::max(position - end, 0);
        if (nearest == QDateTimeEdit::NoSection || distance < nearest_distance) {
            nearest = section;
            nearest_distance = distance;
        }
    }
    return nearest;
}

// Qt only puts the cursor where the text was clicked: a typed digit is then refused while the section is full, and
// a click on a section's last digit lands in the next section when the cursor came from the left. A plain click
// selects the section under the pointer instead, as Tab does; a drag, a double click or a shift-click keep what
// they select.
class SectionClickSelector : public QObject
{
public:
    SectionClickSelector(QDateTimeEdit* editor, QLineEdit* text)
        : QObject(editor)
        , m_editor(editor)
        , m_text(text)
    {
        text->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_text || event->type() != QEvent::MouseButtonRelease) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier || m_text->hasSelectedText()) {
            return false;
        }
        const int position = m_text->cursorPositionAt(mouse->position().toPoint());
        const QDateTimeEdit::Section section = section_at_text_position(m_editor, m_text, position);
        if (section != QDateTimeEdit::NoSection) {
            m_editor->setSelectedSection(section);
        }
        return false;
    }

private:
    QDateTimeEdit* m_editor;
    QLineEdit* m_text;
};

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

void follow_zoom_in_calendar_arrows(QCalendarWidget* calendar, int minimum_width)
{
    if (calendar == nullptr) {
        return;
    }
    for (const char* name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        auto* arrow = calendar->findChild<QToolButton*>(QString::fromLatin1(name));
        if (arrow == nullptr) {
            continue;
        }
        // The size the calendar gave it, kept once, so zooming in and out never compounds.
        if (!arrow->property("baseIconSize").isValid()) {
            arrow->setProperty("baseIconSize", arrow->iconSize());
        }
        const QSize base = arrow->property("baseIconSize").toSize();
        follow_interface_zoom(arrow, [arrow, base, minimum_width](int zoom) {
            const QSize icon(zoom_scaled(base.width(), zoom), zoom_scaled(base.height(), zoom));
            arrow->setIconSize(icon);
            // The style draws the icon no larger than the room inside the button's padding: the button grows too.
            arrow->setMinimumSize(std::max(zoom_scaled(minimum_width, zoom), icon.width() + zoom_scaled(8, zoom)),
                                  icon.height() + zoom_scaled(4, zoom));
        });
    }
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

FocusDateEdit::FocusDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    new SectionClickSelector(this, lineEdit());
}

FocusDateEdit::FocusDateEdit(QDate value, QWidget* parent)
    : QDateEdit(value, parent)
{
    new SectionClickSelector(this, lineEdit());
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

FocusTimeEdit::FocusTimeEdit(QWidget* parent)
    : QTimeEdit(parent)
{
    new SectionClickSelector(this, lineEdit());
}

FocusTimeEdit::FocusTimeEdit(QTime value, QWidget* parent)
    : QTimeEdit(value, parent)
{
    new SectionClickSelector(this, lineEdit());
}

void FocusTimeEdit::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

FocusDateTimeEdit::FocusDateTimeEdit(QWidget* parent)
    : QDateTimeEdit(parent)
{
    new SectionClickSelector(this, lineEdit());
}

FocusDateTimeEdit::FocusDateTimeEdit(const QDateTime& value, QWidget* parent)
    : QDateTimeEdit(value, parent)
{
    new SectionClickSelector(this, lineEdit());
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
