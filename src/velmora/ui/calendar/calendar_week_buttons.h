#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QDate>
#include <QObject>

#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/domain/date_time.h"

class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace velmora::ui {

/// What the week column lines up with and shows.
struct WeekColumnState
{
    /// The six shown weeks' Mondays, top to bottom.
    std::vector<QDate> weeks;
    const std::map<domain::LocalDate, application::WeeklyCompensationContext>* contexts = nullptr;
    std::optional<QDate> selected_week;
    /// The month grid's table, whose rows the buttons stand level with; null before it exists.
    const QTableView* grid_view = nullptr;
    /// The widget both the grid and the column are measured in.
    const QWidget* panel = nullptr;
    /// How much larger the font is than the normal zoom's.
    double zoom = 1.0;
};

/// The column of week buttons beside the month grid: each shown week's free minutes, each button level with its
/// grid row. A click names the row; which week that selects is the host's.
class CalendarWeekButtons : public QObject
{
    Q_OBJECT

public:
    explicit CalendarWeekButtons(QWidget* parent);

    QFrame* frame() const
    {
        return m_frame;
    }
    const std::array<QPushButton*, 6>& buttons() const
    {
        return m_buttons;
    }
    /// Sizes, texts and checked state for the shown weeks.
    void refresh(const WeekColumnState& state);
    /// The selected week's button shows what is left of it.
    void show_balance(const std::vector<QDate>& weeks, const std::optional<QDate>& selected, std::int64_t remaining);
    static QString week_label(const QDate& week_start);

Q_SIGNALS:
    void row_clicked(int row_index);

private:
    QFrame* m_frame = nullptr;
    QLabel* m_header = nullptr;
    QWidget* m_top_spacer = nullptr;
    std::array<QWidget*, 6> m_row_hosts{};
    std::array<QPushButton*, 6> m_buttons{};
};

} // namespace velmora::ui
