#pragma once

#include <QObject>
#include <QString>

class QGridLayout;
class QLabel;
class QPalette;
class QWidget;

namespace velmora::ui {

class EmployeeCalendarViewSwitch;

/// The calendar dialog's header row: the employee's name, the switch between the views and the month's summary,
/// which stays beside them while it fits there on one line and moves to a row of its own under them otherwise.
class CalendarMonthHeader : public QObject
{
    Q_OBJECT

public:
    /// The widgets live in `dialog`, whose root layout takes `layout()`.
    CalendarMonthHeader(const QString& employee_label, bool with_view_switch, QWidget* dialog);

    QGridLayout* layout() const
    {
        return m_layout;
    }
    QLabel* title() const
    {
        return m_title;
    }
    EmployeeCalendarViewSwitch* view_switch() const
    {
        return m_view_switch;
    }
    QLabel* month_summary() const
    {
        return m_month_summary;
    }

    /// The summary beside the title while it fits there on one line, else on a row of its own under them.
    void place_month_summary();
    /// The switch's track and texts take the dialog's surface and text colours.
    void follow_palette(const QPalette& palette);

private:
    QWidget* m_dialog = nullptr;
    QGridLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    EmployeeCalendarViewSwitch* m_view_switch = nullptr;
    QLabel* m_month_summary = nullptr;
    bool m_summary_below = false;
};

} // namespace velmora::ui
