#pragma once

#include <cstdint>
#include <vector>

#include <QFrame>

#include "velmora/ui/calendar/employee_status_calendar_widget.h"

namespace velmora::ui {

/// The stacked pay bar of one day on its own, 16 pixels high (the day tiles of the weekly compensation page).
class EmployeeCompensationBarWidget : public QFrame
{
    Q_OBJECT

public:
    explicit EmployeeCompensationBarWidget(std::vector<PaintedSegment> segments = {},
                                           std::int64_t total_minutes = 0,
                                           QWidget* parent = nullptr);

    void set_data(std::vector<PaintedSegment> segments, std::int64_t total_minutes);
    const std::vector<PaintedSegment>& segments() const
    {
        return m_segments;
    }
    std::int64_t total_minutes() const
    {
        return m_total_minutes;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<PaintedSegment> m_segments;
    std::int64_t m_total_minutes = 0;
};

} // namespace velmora::ui
