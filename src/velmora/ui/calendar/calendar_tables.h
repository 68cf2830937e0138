#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QDate>
#include <QString>
#include <QStringList>

#include "velmora/domain/date_time.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/qdate_conversion.h"

namespace velmora::application {
struct DayCompensationSegment;
}

namespace velmora::ui {

// The calendar's fixed tables and texts.

/// One painted status of the legend, in legend order.
struct StatusSpec
{
    QString key;
    QString background;
    QString text_colour;
    QString label;
};
const std::vector<StatusSpec>& calendar_status_specs();
StatusFormats calendar_status_formats();

/// One compensation colour of the legend, in legend order.
struct CompensationColourSpec
{
    QString key;
    QString colour;
    QString label;
};
const std::vector<CompensationColourSpec>& compensation_colour_specs();
/// The colour of a compensation key; invalid for an unknown key.
QColor compensation_colour(const QString& key);
/// The colour keys of a pay band, empty for an unknown code.
QStringList band_colour_keys(const QString& code);
/// The channel means of the keys' colours; grey "#6b7280" without any.
QColor mixed_color(const QStringList& colour_keys);
/// The colours of the band's keys, in order.
QStringList band_colours(const QString& code);
/// The painted form of a day's segments.
std::vector<PaintedSegment> painted_segments(const std::vector<application::DayCompensationSegment>& segments);

/// "2h 05m (125 min)"; negative counts as 0.
QString calendar_minutes_text(std::int64_t minutes);
/// "$1,234.50".
QString calendar_money_text(double value);
/// "45m", "2h", "1h35m", "0h".
QString compact_minutes_text(std::int64_t minutes);
/// Like the compact text, but "1h" over "35m" on two lines.
QString week_button_text(std::int64_t minutes);

domain::LocalDate to_local(const QDate& date);
/// "2024-05-01".
QString iso_date_text(const domain::LocalDate& date);

/// The leave history table's column that takes the spare width.
/// The leave history table's effective end, a date or "Termino por regreso".
inline constexpr int kLeaveEffectiveEndColumn = 3;
inline constexpr int kLeaveStretchColumn = 4;

/// The 42 days the grid shows for a month: from the Monday before its 1st (a week earlier when the 1st is a Monday).
std::pair<QDate, QDate> visible_calendar_range(int year, int month);
/// The date of a grid cell (row 1..6, column 0..6); none for the header row or a negative column.
std::optional<QDate> calendar_cell_date(const QDate& range_start, int row, int column);

/// The user's two abilities on the calendar.
struct CalendarAbilities
{
    bool can_negotiate_overtime_alerts = false;
    bool can_view_costs = false;
};
/// Each from its key in the permission map; the role rule (SUPERVISOR) when the key or the map is missing.
CalendarAbilities resolve_calendar_abilities(const QString& role,
                                            const std::optional<std::map<QString, bool>>& permissions);

} // namespace velmora::ui
