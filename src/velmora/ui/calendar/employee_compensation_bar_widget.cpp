/*
 * Paints one day's pay segments as a single stacked bar of fixed height, leaving the division into
 * pieces to the status calendar's shared painter. New data replaces the old and triggers a
 * repaint.
 */
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"

#include <algorithm>

#include <QPainter>

namespace velmora::ui {

EmployeeCompensationBarWidget::EmployeeCompensationBarWidget(std::vector<PaintedSegment> segments,
                                                             std::int64_t total_minutes,
                                                             QWidget* parent)
    : QFrame(parent)
    , m_segments(std::move(segments))
    , m_total_minutes(std::max<std::int64_t>(total_minutes, 0))
{
    // A negative total has already become zero here, which paintEvent takes as a day with nothing
    // to stack.
    setObjectName(QStringLiteral("employeeWeeklyCompDayTileBar"));
    setFixedHeight(16);
}

void EmployeeCompensationBarWidget::set_data(std::vector<PaintedSegment> segments, std::int64_t total_minutes)
{
    m_segments = std::move(segments);
    m_total_minutes = std::max<std::int64_t>(total_minutes, 0);
    update();
}

void EmployeeCompensationBarWidget::paintEvent(QPaintEvent* /*event*/)
{
    const QRect bar = rect();
    if (bar.width() <= 0 || bar.height() <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 46));
    painter.drawRoundedRect(QRectF(bar), 6.0, 6.0);
    // The total only decides whether pieces are drawn; their widths come from each segment's own
    // minutes. Without pieces the pale ground above is all that shows.
    if (m_total_minutes > 0 && !m_segments.empty()) {
        EmployeeStatusCalendarWidget::paint_segments_bar(painter, bar, m_segments, true, 90);
    }
}

} // namespace velmora::ui
