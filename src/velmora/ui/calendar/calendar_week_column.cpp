// The column of week buttons beside the grid: each visible week's free minutes, and the week whose compensation the
// side panel shows.
#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>

#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

namespace velmora::ui {

bool EmployeeAttendanceCalendarDialog::weekly_compensation_enabled() const
{
    return m_options.with_dashboard && m_overtime_mode;
}

std::vector<QDate> EmployeeAttendanceCalendarDialog::visible_week_starts() const
{
    const QDate first = visible_range().first;
    std::vector<QDate> starts;
    for (int i = 0; i < 6; ++i) {
        starts.push_back(first.addDays(7 * i));
    }
    return starts;
}

QString EmployeeAttendanceCalendarDialog::week_label(const QDate& week_start) const
{
    return QStringLiteral("%1 a %2").arg(week_start.toString(Qt::ISODate), week_start.addDays(6).toString(Qt::ISODate));
}

const application::WeeklyCompensationContext* EmployeeAttendanceCalendarDialog::selected_week_context() const
{
    if (!m_selected_week) {
        return nullptr;
    }
    const auto found = m_week_contexts.find(to_local(*m_selected_week));
    return found == m_week_contexts.end() ? nullptr : &found->second;
}

void EmployeeAttendanceCalendarDialog::refresh_weekly_compensation_column()
{
    if (!weekly_compensation_enabled()) {
        m_week_column->hide();
        return;
    }
    m_week_column->show();
    int first_top = 68;
    int row_height = 58;
    if (m_calendar_view != nullptr) {
        // The first week row's top, measured from the column's own top (level with the calendar's).
        const int row_position = std::max(m_calendar_view->rowViewportPosition(1), 0);
        const int row_top = m_calendar_view->viewport()->mapTo(m_left_panel, QPoint(0, row_position)).y();
        const int column_top = m_week_column->mapTo(m_left_panel, QPoint(0, 0)).y();
        first_top = std::max(row_top - column_top, 54);
        const int height = m_calendar_view->rowHeight(1);
        row_height = height > 0 ? std::max(height, 48) : std::max(m_calendar_view->viewport()->height() / 6, 48);
    }
    const int header_height = std::max(m_week_header->sizeHint().height(), m_week_header->height());
    // Where the header really ends once laid out (the column's margins and alignment included).
    const int header_bottom = m_week_header->height() > 0 ? m_week_header->geometry().bottom() + 1 : header_height;
    const int spacing = m_week_column->layout()->spacing();
    // The hosts are a spacing apart: each is that much shorter than its row and the first starts half of it lower,
    // so every button's middle stays level with its row's.
    m_week_top_spacer->setFixedHeight(std::max(first_top - header_bottom - 2 * spacing + spacing / 2, 0));

    const std::vector<QDate> weeks = visible_week_starts();
    QStringList texts{QStringLiteral("--")};
    for (const QDate& week : weeks) {
        const auto found = m_week_contexts.find(to_local(week));
        if (found != m_week_contexts.end() && found->second.enabled) {
            texts << week_button_text(found->second.remaining_minutes);
        }
    }
    const QFontMetrics metrics(m_week_buttons[0]->font());
    int widest = 0;
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
    }
    // 62..88 px at the normal zoom; a zoomed font widens both bounds alike.
    const int button_width = std::clamp(widest + 24, scaled(62), scaled(88));
    const int two_lines = metrics.height() + metrics.lineSpacing();
    const int column_width = std::max(button_width + 4, m_week_header->sizeHint().width() + 4);
    m_week_column->setFixedWidth(column_width);

    for (std::size_t i = 0; i < 6; ++i) {
        QWidget* host = m_week_row_hosts[i];
        QPushButton* button = m_week_buttons[i];
        // Each host as tall as its own grid row, so rounding in the grid's rows does not add up down the column.
        const int own_height = m_calendar_view != nullptr && m_calendar_view->rowHeight(static_cast<int>(i) + 1) > 0
                                   ? std::max(m_calendar_view->rowHeight(static_cast<int>(i) + 1), 48)
                                   : row_height;
        host->setFixedSize(column_width, std::max(own_height - spacing, 1));
        const auto found = m_week_contexts.find(to_local(weeks[i]));
        const bool enabled = found != m_week_contexts.end() && found->second.enabled;
        button->setEnabled(enabled);
        {
            const QSignalBlocker blocker(button);
            button->setChecked(enabled && m_selected_week == weeks[i]);
        }
        // Never lower than its two lines of text, as far as the row allows.
        button->setFixedSize(button_width,
                             std::min(std::max({own_height - 12, 42, two_lines + 2}), std::max(own_height - spacing, 1)));
        if (enabled) {
            button->setText(week_button_text(found->second.remaining_minutes));
            button->setToolTip(QStringLiteral("Semana %1\nHoras libres por compensar: %2")
                                   .arg(week_label(weeks[i]), calendar_minutes_text(found->second.remaining_minutes)));
        } else {
            button->setText(QStringLiteral("--"));
            button->setToolTip(QStringLiteral("Sin horas libres negociables en esta semana"));
        }
    }
}

void EmployeeAttendanceCalendarDialog::on_weekly_compensation_row_clicked(int row_index)
{
    if (row_index < 0 || row_index >= 6) {
        return;
    }
    const QDate week = visible_week_starts()[static_cast<std::size_t>(row_index)];
    const auto found = m_week_contexts.find(to_local(week));
    if (found == m_week_contexts.end() || !found->second.enabled) {
        set_selected_compensation_week(std::nullopt);
        return;
    }
    set_selected_compensation_week(week);
}

void EmployeeAttendanceCalendarDialog::set_selected_compensation_week(const std::optional<QDate>& week_start)
{
    m_selected_week = week_start;
    refresh_weekly_compensation_column();
    refresh_compensation_view();
}

void EmployeeAttendanceCalendarDialog::refresh_compensation_view()
{
    if (!m_overtime_mode) {
        return;
    }
    const application::WeeklyCompensationContext* context = selected_week_context();
    const bool weekly = context != nullptr && context->enabled;
    // The shown day's week can be negotiated from the daily page; the weekly page has its own save.
    m_negotiation->negotiate_button()->setVisible(!weekly);
    m_overtime_stack->setCurrentIndex(weekly ? 1 : 0);
    m_negotiation->title()->setText(weekly ? QStringLiteral("Compensación semanal de horas")
                                           : QStringLiteral("Negociación semanal de extras"));
    if (weekly) {
        m_weekly->show_week(context);
    } else if (!m_is_closing) {
        schedule(QStringLiteral("splitter-layout"), [this] { rebalance_splitter(); });
    }
}

void EmployeeAttendanceCalendarDialog::show_weekly_balance(std::int64_t remaining)
{
    const std::vector<QDate> weeks = visible_week_starts();
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        if (weeks[i] == m_selected_week) {
            m_week_buttons[i]->setText(week_button_text(remaining));
            m_week_buttons[i]->setToolTip(QStringLiteral("Semana %1\nHoras libres por compensar: %2")
                                              .arg(week_label(weeks[i]), calendar_minutes_text(remaining)));
        }
    }
}

void EmployeeAttendanceCalendarDialog::save_selected_weekly_compensation()
{
    if (m_options.with_dashboard) {
        m_weekly->save();
    }
}

} // namespace velmora::ui
