#pragma once

#include <QFrame>

#include "velmora/domain/date_time.h"

class QLabel;

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class FocusDateEdit;

/// The page's header strip ("dashboardHeaderStrip"): the picked day and the live clock card, which shows the time
/// of the picked day (now for today, the day's end for another) and the day itself.
class DashboardHeaderStrip : public QFrame
{
    Q_OBJECT

public:
    /// Starts on the clock's today.
    DashboardHeaderStrip(const support::Clock& clock, QWidget* parent);

    domain::LocalDate selected_date() const;
    /// The clock card for the picked day at the clock's present time.
    void show_current_time();
    FocusDateEdit* date_edit() const
    {
        return m_date_edit;
    }

Q_SIGNALS:
    /// The user picked another day.
    void date_changed();

private:
    const support::Clock& m_clock;
    FocusDateEdit* m_date_edit = nullptr;
    QLabel* m_time_label = nullptr;
    QLabel* m_date_label = nullptr;
};

} // namespace velmora::ui
