// The calendar dialog's header row: title, view switch and the month's summary placed where it fits.
#include "velmora/ui/calendar/calendar_month_header.h"

#include <algorithm>

#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QWidget>

#include "velmora/ui/calendar/calendar_summary_label.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"

namespace velmora::ui {

CalendarMonthHeader::CalendarMonthHeader(const QString& employee_label, bool with_view_switch, QWidget* dialog)
    : QObject(dialog)
    , m_dialog(dialog)
{
    m_layout = new QGridLayout();
    m_layout->setHorizontalSpacing(16);
    m_layout->setVerticalSpacing(4);
    m_title = new QLabel(employee_label, dialog);
    m_title->setObjectName(QStringLiteral("employeeCalendarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_layout->addWidget(m_title, 0, 0, Qt::AlignVCenter);
    m_layout->setColumnStretch(0, 1);

    m_view_switch = new EmployeeCalendarViewSwitch(QStringLiteral("Asistencia"), QStringLiteral("Negociación"), dialog);
    m_view_switch->setObjectName(QStringLiteral("employeeCalendarOvertimeModeToggle"));
    m_view_switch->setToolTip(
        QStringLiteral("Alternar entre la vista de asistencia mensual y la vista de negociación semanal de horas"));
    m_view_switch->setVisible(with_view_switch);
    m_layout->addWidget(m_view_switch, 0, 1, Qt::AlignVCenter);

    // Wraps between its parts only: a count never stands alone on a line below its name.
    m_month_summary = new SegmentWrapLabel(dialog);
    m_month_summary->setObjectName(QStringLiteral("employeeCalendarMonthSummary"));
    m_month_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_layout->addWidget(m_month_summary, 0, 2);
}

void CalendarMonthHeader::place_month_summary()
{
    // Wrapped beside the title at a large zoom, the summary made the header several lines tall and left an empty
    // band under the title, above the legend: the grid lost that height. On a row of its own it wraps less.
    const QMargins margins = m_dialog->layout() != nullptr ? m_dialog->layout()->contentsMargins() : QMargins();
    const int header_width = std::max(m_layout->geometry().width(), m_dialog->width() - margins.left() - margins.right());
    int beside = header_width - m_title->sizeHint().width() - m_layout->horizontalSpacing();
    if (!m_view_switch->isHidden()) {
        beside -= m_view_switch->sizeHint().width() + m_layout->horizontalSpacing();
    }
    const bool below = m_month_summary->sizeHint().width() > beside;
    if (below == m_summary_below) {
        return;
    }
    m_summary_below = below;
    m_layout->removeWidget(m_month_summary);
    if (below) {
        m_layout->addWidget(m_month_summary, 1, 0, 1, 3);
    } else {
        m_layout->addWidget(m_month_summary, 0, 2);
    }
}

void CalendarMonthHeader::follow_palette(const QPalette& palette)
{
    QPalette switch_palette = m_view_switch->palette();
    switch_palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    switch_palette.setColor(QPalette::Text, palette.color(QPalette::WindowText));
    m_view_switch->setPalette(switch_palette);
}

} // namespace velmora::ui
