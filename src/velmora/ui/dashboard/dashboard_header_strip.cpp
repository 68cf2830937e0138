/*
 * Builds a strip with a date picker beside a small card of two labels, and fills that card on
 * request. The picker's date is the one state the rest derives from: selected_date reads it back,
 * and show_current_time compares it with the clock to choose the time text. The strip has no
 * timer, so the card stays blank until show_current_time is called and changes again at the next
 * call.
 */
#include "velmora/ui/dashboard/dashboard_header_strip.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"

namespace velmora::ui {

DashboardHeaderStrip::DashboardHeaderStrip(const support::Clock& clock, QWidget* parent)
    : QFrame(parent)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("dashboardHeaderStrip"));
    auto* filters = new QHBoxLayout(this);
    filters->setContentsMargins(12, 10, 12, 10);
    filters->setSpacing(8);
    filters->addWidget(new QLabel(QStringLiteral("Fecha:"), this));
    m_date_edit = new FocusDateEdit(this);
    m_date_edit->setObjectName(QStringLiteral("dashboardDateEdit"));
    m_date_edit->setCalendarPopup(true);
    m_date_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    const domain::LocalDate today = m_clock.today();
    m_date_edit->setDate(QDate(today.year, static_cast<int>(today.month), static_cast<int>(today.day)));
    // Connected after the initial setDate, so starting on today emits no date_changed while the
    // strip is still being built.
    connect(m_date_edit, &QDateEdit::dateChanged, this, &DashboardHeaderStrip::date_changed);
    filters->addWidget(m_date_edit);
    filters->addStretch(1);
    auto* time_card = new QFrame(this);
    time_card->setObjectName(QStringLiteral("dashboardCurrentTimeCard"));
    auto* time_layout = new QVBoxLayout(time_card);
    time_layout->setContentsMargins(12, 8, 12, 8);
    time_layout->setSpacing(0);
    m_time_label = named_label(QStringLiteral("dashboardCurrentTimeValue"), QString(), time_card);
    m_date_label = named_label(QStringLiteral("dashboardCurrentDateValue"), QString(), time_card);
    m_time_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_date_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    time_layout->addWidget(m_time_label);
    time_layout->addWidget(m_date_label);
    filters->addWidget(time_card);
}

domain::LocalDate DashboardHeaderStrip::selected_date() const
{
    const QDate date = m_date_edit->date();
    return domain::LocalDate{date.year(), date.month(), date.day()};
}

// The clock is read once, so the day compared and the time shown belong to the same instant even
// around midnight.
void DashboardHeaderStrip::show_current_time()
{
    const domain::LocalDate picked = selected_date();
    const domain::LocalDateTime now = m_clock.local_now();
    QString time;
    // Fields are padded to two digits: 9:05:07 on the picked day reads "09:05:07", while another
    // day, past or future, gets the fixed end of day.
    if (picked == now.date) {
        time = QStringLiteral("%1:%2:%3")
                   .arg(now.hour, 2, 10, QLatin1Char('0'))
                   .arg(now.minute, 2, 10, QLatin1Char('0'))
                   .arg(now.second, 2, 10, QLatin1Char('0'));
    } else {
        time = QStringLiteral("23:59:59");
    }
    m_time_label->setText(time);
    m_date_label->setText(QStringLiteral("%1 . %2 . %3")
                              .arg(picked.year, 4, 10, QLatin1Char('0'))
                              .arg(picked.month, 2, 10, QLatin1Char('0'))
                              .arg(picked.day, 2, 10, QLatin1Char('0')));
}

} // namespace velmora::ui
