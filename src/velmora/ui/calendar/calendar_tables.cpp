/*
 * Holds the calendar's colours and labels and turns minutes, dates and permissions into what its
 * widgets show. Colours are resolved in steps: a pay band's code gives colour keys, each key gives
 * a colour, and the colours are averaged into one mixed tone. The tables are built once on first
 * use and never change, so the functions can be called in any order.
 */
#include "velmora/ui/calendar/calendar_tables.h"

#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/domain/text.h"
#include "velmora/ui/calendar/calendar_colors.h"

namespace velmora::ui {

const std::vector<StatusSpec>& calendar_status_specs()
{
    static const std::vector<StatusSpec> specs{
        {QStringLiteral("attended"), QStringLiteral("#2da66f"), QStringLiteral("#ffffff"), QStringLiteral("Asistencia")},
        {QStringLiteral("absent"), QStringLiteral("#cf4b5d"), QStringLiteral("#ffffff"), QStringLiteral("Inasistencia")},
        {QStringLiteral("emergency"), QStringLiteral("#e0b84e"), QStringLiteral("#2d2010"), QStringLiteral("Emergencia")},
        {QStringLiteral("leave"),
         QStringLiteral("#4f7ee8"),
         QStringLiteral("#ffffff"),
         QStringLiteral("Incapacidad / permiso")},
        {QStringLiteral("rest"),
         QStringLiteral("#7f96b3"),
         QStringLiteral("#ffffff"),
         QStringLiteral("Descanso / dominical")},
    };
    return specs;
}

// Derived from the legend's own table, so a status has the same colours in the legend and in the
// formats.
StatusFormats calendar_status_formats()
{
    StatusFormats formats;
    for (const StatusSpec& spec : calendar_status_specs()) {
        formats[spec.key] = {spec.background, spec.text_colour};
    }
    return formats;
}

const std::vector<CompensationColourSpec>& compensation_colour_specs()
{
    static const std::vector<CompensationColourSpec> specs{
        {QStringLiteral("base"), QStringLiteral("#4c9b4a"), QStringLiteral("Base")},
        {QStringLiteral("night"), QStringLiteral("#2d6aa8"), QStringLiteral("Rec. noche")},
        {QStringLiteral("rest_day"), QStringLiteral("#d97706"), QStringLiteral("Rec. dom/fest diurno")},
        {QStringLiteral("rest_night"), QStringLiteral("#6b4ba6"), QStringLiteral("Rec. dom/fest nocturno")},
        {QStringLiteral("overtime_day"), QStringLiteral("#d9485f"), QStringLiteral("Extra diurna")},
        {QStringLiteral("overtime_night"), QStringLiteral("#8b3ec7"), QStringLiteral("Extra nocturna")},
        {QStringLiteral("overtime_rest_day"), QStringLiteral("#b45309"), QStringLiteral("Extra dom/fest diurna")},
        {QStringLiteral("overtime_rest_night"), QStringLiteral("#6d28d9"), QStringLiteral("Extra dom/fest nocturna")},
    };
    return specs;
}

// Callers test the result with isValid, which is how unknown keys drop out of a band's colours.
QColor compensation_colour(const QString& key)
{
    for (const CompensationColourSpec& spec : compensation_colour_specs()) {
        if (spec.key == key) {
            return QColor(spec.colour);
        }
    }
    return {};
}

// Base bands with a surcharge list the base colour first and the surcharge second, while each
// overtime band has a single colour of its own. band_colours keeps this order.
QStringList band_colour_keys(const QString& code)
{
    static const std::map<QString, QStringList> keys{
        {QStringLiteral("BASE"), {QStringLiteral("base")}},
        {QStringLiteral("BASE_NIGHT"), {QStringLiteral("base"), QStringLiteral("night")}},
        {QStringLiteral("BASE_REST_DAY"), {QStringLiteral("base"), QStringLiteral("rest_day")}},
        {QStringLiteral("BASE_REST_NIGHT"), {QStringLiteral("base"), QStringLiteral("rest_night")}},
        {QStringLiteral("OT_DAY"), {QStringLiteral("overtime_day")}},
        {QStringLiteral("OT_NIGHT"), {QStringLiteral("overtime_night")}},
        {QStringLiteral("OT_REST_DAY"), {QStringLiteral("overtime_rest_day")}},
        {QStringLiteral("OT_REST_NIGHT"), {QStringLiteral("overtime_rest_night")}},
    };
    const auto found = keys.find(code);
    return found == keys.end() ? QStringList() : found->second;
}

QStringList band_colours(const QString& code)
{
    QStringList colours;
    for (const QString& key : band_colour_keys(code)) {
        const QColor colour = compensation_colour(key);
        if (colour.isValid()) {
            colours.append(colour.name());
        }
    }
    return colours;
}

// For base and night the blue channels 74 and 168 average to 121. Unknown keys are left out of the
// mean instead of darkening it.
QColor mixed_color(const QStringList& colour_keys)
{
    QStringList colours;
    for (const QString& key : colour_keys) {
        const QColor colour = compensation_colour(key);
        if (colour.isValid()) {
            colours.append(colour.name());
        }
    }
    return mean_colour(colours);
}

// Each segment gives one painted segment, in order. An unknown code keeps its minutes, with an
// empty colour list and the grey of an empty mix.
std::vector<PaintedSegment> painted_segments(const std::vector<application::DayCompensationSegment>& segments)
{
    std::vector<PaintedSegment> painted;
    for (const application::DayCompensationSegment& segment : segments) {
        const QString code = QString::fromStdString(segment.code);
        painted.push_back(PaintedSegment{segment.minutes, band_colours(code), mixed_color(band_colour_keys(code)).name()});
    }
    return painted;
}

QString calendar_minutes_text(std::int64_t minutes)
{
    return QString::fromStdString(domain::format_minutes(std::max<long long>(minutes, 0)));
}

QString calendar_money_text(double value)
{
    return QString::fromStdString(domain::format_money(value));
}

// 45 gives "45m", 120 gives "2h" and 65 gives "1h05m", the minutes padded to two digits after an
// hour. Zero fails the first test and ends as "0h".
QString compact_minutes_text(std::int64_t minutes)
{
    const std::int64_t clean = std::max<std::int64_t>(minutes, 0);
    const std::int64_t hours = clean / 60;
    const std::int64_t rest = clean % 60;
    if (hours == 0 && rest > 0) {
        return QStringLiteral("%1m").arg(rest);
    }
    if (rest == 0) {
        return QStringLiteral("%1h").arg(hours);
    }
    return QStringLiteral("%1h%2m").arg(hours).arg(rest, 2, 10, QLatin1Char('0'));
}

// Only a value with both hours and minutes takes two lines: 95 becomes "1h" over "35m", while 45
// and 120 fall back to the compact text. The week buttons split at the line break to measure each
// line.
QString week_button_text(std::int64_t minutes)
{
    const std::int64_t clean = std::max<std::int64_t>(minutes, 0);
    const std::int64_t hours = clean / 60;
    const std::int64_t rest = clean % 60;
    if (hours > 0 && rest > 0) {
        return QStringLiteral("%1h\n%2m").arg(hours).arg(rest, 2, 10, QLatin1Char('0'));
    }
    return compact_minutes_text(clean);
}

domain::LocalDate to_local(const QDate& date)
{
    return {date.year(), date.month(), date.day()};
}

QString iso_date_text(const domain::LocalDate& date)
{
    return to_qdate(date).toString(Qt::ISODate);
}

// 1 May 2024 is a Wednesday, so the range goes back 2 days to 29 April and ends on 9 June. At most
// 7 days precede the 1st, so even a 31-day month fits in the 42.
std::pair<QDate, QDate> visible_calendar_range(int year, int month)
{
    const QDate first(year, month, 1);
    int back = first.dayOfWeek() - 1; // Monday is 1
    // A 1st on a Monday would otherwise leave no day of the previous month in the grid; April 2024
    // therefore starts on 25 March.
    if (back == 0) {
        back = 7;
    }
    const QDate start = first.addDays(-back);
    return {start, start.addDays(41)};
}

// Row 0 is the header, so row 1 holds the first week. With a start of 29 April, row 3 and column 2
// lie 16 days on, at 15 May.
std::optional<QDate> calendar_cell_date(const QDate& range_start, int row, int column)
{
    if (row < 1 || column < 0 || row > 6 || column > 6) {
        return std::nullopt;
    }
    return range_start.addDays(7 * (row - 1) + column);
}

CalendarAbilities resolve_calendar_abilities(const QString& role,
                                            const std::optional<std::map<QString, bool>>& permissions)
{
    const bool supervisor = role.trimmed().toUpper() == QStringLiteral("SUPERVISOR");
    // An entry in the map wins over the role in both directions: false denies a supervisor and
    // true admits another role. The role is compared trimmed and in upper case.
    const auto ability = [&](const QString& key) {
        if (permissions) {
            const auto found = permissions->find(key);
            if (found != permissions->end()) {
                return found->second;
            }
        }
        return supervisor;
    };
    // The values fill CalendarAbilities by position, so their order must follow its fields.
    return {ability(QStringLiteral("negotiate_overtime_alerts")), ability(QStringLiteral("view_dashboard_costs"))};
}

} // namespace velmora::ui
