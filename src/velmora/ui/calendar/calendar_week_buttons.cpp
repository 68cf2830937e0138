// The column of week buttons beside the grid: each visible week's free minutes, each button level with its row.
#include "velmora/ui/calendar/calendar_week_buttons.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_tables.h"

namespace velmora::ui {
namespace {

int scaled(int pixels, double zoom)
{
    return static_cast<int>(std::lround(pixels * zoom));
}

} // namespace

CalendarWeekButtons::CalendarWeekButtons(QWidget* parent)
    : QObject(parent)
{
    m_frame = new QFrame(parent);
    m_frame->setObjectName(QStringLiteral("employeeCalendarWeeklyCompColumn"));
    m_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(m_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_header = new QLabel(QStringLiteral("Libre"), m_frame);
    m_header->setObjectName(QStringLiteral("dialogHelperText"));
    m_header->setAlignment(Qt::AlignCenter);
    column->addWidget(m_header);
    m_top_spacer = new QWidget(m_frame);
    m_top_spacer->setFixedHeight(64);
    column->addWidget(m_top_spacer);
    for (int i = 0; i < 6; ++i) {
        auto* host = new QWidget(m_frame);
        auto* host_layout = new QHBoxLayout(host);
        host_layout->setContentsMargins(0, 0, 0, 0);
        host_layout->setSpacing(0);
        auto* button = new QPushButton(QStringLiteral("--"), host);
        button->setObjectName(QStringLiteral("employeeCalendarWeekCompButton"));
        button->setCheckable(true);
        button->setMinimumWidth(58);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 4px; text-align: center; }"));
        QFont font = button->font();
        font.setBold(true);
        font.setPointSizeF(std::max(font.pointSizeF(), 10.0));
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, [this, i] { Q_EMIT row_clicked(i); });
        host_layout->addWidget(button, 0, Qt::AlignCenter);
        column->addWidget(host);
        m_row_hosts[static_cast<std::size_t>(i)] = host;
        m_buttons[static_cast<std::size_t>(i)] = button;
    }
    column->addStretch();
    m_frame->hide();
}

QString CalendarWeekButtons::week_label(const QDate& week_start)
{
    return QStringLiteral("%1 a %2").arg(week_start.toString(Qt::ISODate), week_start.addDays(6).toString(Qt::ISODate));
}

void CalendarWeekButtons::refresh(const WeekColumnState& state)
{
    m_frame->show();
    int first_top = 68;
    int row_height = 58;
    if (state.grid_view != nullptr) {
        // The first week row's top, measured from the column's own top (level with the calendar's).
        const int row_position = std::max(state.grid_view->rowViewportPosition(1), 0);
        const int row_top = state.grid_view->viewport()->mapTo(state.panel, QPoint(0, row_position)).y();
        const int column_top = m_frame->mapTo(state.panel, QPoint(0, 0)).y();
        first_top = std::max(row_top - column_top, 54);
        const int height = state.grid_view->rowHeight(1);
        row_height = height > 0 ? std::max(height, 48) : std::max(state.grid_view->viewport()->height() / 6, 48);
    }
    const int header_height = std::max(m_header->sizeHint().height(), m_header->height());
    // Where the header really ends once laid out (the column's margins and alignment included).
    const int header_bottom = m_header->height() > 0 ? m_header->geometry().bottom() + 1 : header_height;
    const int spacing = m_frame->layout()->spacing();
    // The hosts are a spacing apart: each is that much shorter than its row and the first starts half of it lower,
    // so every button's middle stays level with its row's.
    m_top_spacer->setFixedHeight(std::max(first_top - header_bottom - 2 * spacing + spacing / 2, 0));

    const std::vector<QDate>& weeks = state.weeks;
    const auto& contexts = *state.contexts;
    QStringList texts{QStringLiteral("--")};
    for (const QDate& week : weeks) {
        const auto found = contexts.find(to_local(week));
        if (found != contexts.end() && found->second.enabled) {
            texts << week_button_text(found->second.remaining_minutes);
        }
    }
    const QFontMetrics metrics(m_buttons[0]->font());
    int widest = 0;
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
    }
    // 62..88 px at the normal zoom; a zoomed font widens both bounds alike.
    const int button_width = std::clamp(widest + 24, scaled(62, state.zoom), scaled(88, state.zoom));
    const int two_lines = metrics.height() + metrics.lineSpacing();
    const int column_width = std::max(button_width + 4, m_header->sizeHint().width() + 4);
    m_frame->setFixedWidth(column_width);

    for (std::size_t i = 0; i < 6; ++i) {
        QWidget* host = m_row_hosts[i];
        QPushButton* button = m_buttons[i];
        // Each host as tall as its own grid row, so rounding in the grid's rows does not add up down the column.
        const int own_height = state.grid_view != nullptr && state.grid_view->rowHeight(static_cast<int>(i) + 1) > 0
                                   ? std::max(state.grid_view->rowHeight(static_cast<int>(i) + 1), 48)
                                   : row_height;
        host->setFixedSize(column_width, std::max(own_height - spacing, 1));
        const auto found = contexts.find(to_local(weeks[i]));
        const bool enabled = found != contexts.end() && found->second.enabled;
        button->setEnabled(enabled);
        {
            const QSignalBlocker blocker(button);
            button->setChecked(enabled && state.selected_week == weeks[i]);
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

void CalendarWeekButtons::show_balance(const std::vector<QDate>& weeks,
                                       const std::optional<QDate>& selected,
                                       std::int64_t remaining)
{
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        if (weeks[i] == selected) {
            m_buttons[i]->setText(week_button_text(remaining));
            m_buttons[i]->setToolTip(QStringLiteral("Semana %1\nHoras libres por compensar: %2")
                                         .arg(week_label(weeks[i]), calendar_minutes_text(remaining)));
        }
    }
}

} // namespace velmora::ui
