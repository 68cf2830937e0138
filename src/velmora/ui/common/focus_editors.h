#pragma once

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimeEdit>

class QCalendarWidget;

// Forms live inside scroll areas, so an editor under the mouse must not swallow the wheel while the user only wants
// to scroll. The focus editors ignore it (it travels on to the scroll area); the wheel-safe ones scroll their scroll
// area themselves. Neither ever changes its value on the wheel, focused or not.
//
// People type dates: a click on the text of a date, time or date-time focus editor selects the section under the
// pointer, as Tab does, so typed digits replace it and Up/Down step it.

namespace velmora::ui {

class FocusComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class FocusSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class FocusDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// Takes the wheel only while its calendar popup is open.
class FocusDateEdit : public QDateEdit
{
    Q_OBJECT

public:
    explicit FocusDateEdit(QWidget* parent = nullptr);
    explicit FocusDateEdit(QDate value, QWidget* parent = nullptr);

    /// Also sets up the popup calendar's year editor when enabling.
    void setCalendarPopup(bool enable);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class FocusTimeEdit : public QTimeEdit
{
    Q_OBJECT

public:
    explicit FocusTimeEdit(QWidget* parent = nullptr);
    explicit FocusTimeEdit(QTime value, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// Takes the wheel only while its calendar popup is open.
class FocusDateTimeEdit : public QDateTimeEdit
{
    Q_OBJECT

public:
    explicit FocusDateTimeEdit(QWidget* parent = nullptr);
    explicit FocusDateTimeEdit(const QDateTime& value, QWidget* parent = nullptr);

    /// Also sets up the popup calendar's year editor when enabling.
    void setCalendarPopup(bool enable);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class WheelSafeDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

class WheelSafeComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// The year box of a calendar (popup or not): arrows, acceleration, no keyboard tracking nor wrapping, centred
/// text and at least 86 pixels wide. A calendar without one is left alone.
void set_up_calendar_year_editor(QCalendarWidget* calendar);

/// The month arrows of a calendar (popup or not) grow with the interface zoom, now and whenever it changes while
/// the calendar is open: their icons from the size they had at 100 %, the buttons at least `minimum_width` at 100 %
/// scaled, so the style has room to draw the larger icon.
void follow_zoom_in_calendar_arrows(QCalendarWidget* calendar, int minimum_width = 0);

/// Scrolls the nearest enclosing scroll area by the event's pixel delta, else by half its angle delta (rounded
/// down), and accepts the event; without a scroll area the event is ignored.
void scroll_enclosing_area(QWidget* editor, QWheelEvent* event);

} // namespace velmora::ui
