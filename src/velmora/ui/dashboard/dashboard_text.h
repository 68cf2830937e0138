#pragma once

#include <cstdint>

#include <QColor>
#include <QString>

namespace velmora::ui::dashboard_text {

/// Whole number rounding with halves to even (2.5 → 2, 3.5 → 4).
std::int64_t round_half_even(double value);

/// "activo", "almuerzo", "descanso", "finalizo", "incompleto", "sin_jornada" or the folded text itself: accents and
/// case dropped, blanks as "_"; empty becomes "sin_jornada".
QString status_key(const QString& status);
/// What the status pill reads ("Sin iniciar" for a day without activity).
QString status_display(const QString& status);
/// The indicator bar's colour of a status key.
QColor status_colour(const QString& key);
/// "Nombre(CODE)", or the name alone without a code.
QString employee_label(const QString& employee, const QString& code);

/// "2h 05m" of the absolute value.
QString format_hm(std::int64_t minutes);
/// "2h 05m (125 min)"; negative values count as 0.
QString duration_text(std::int64_t minutes);
/// "$1,234.50" after rounding to cents.
QString money_text(double amount);

struct AlertSeverity
{
    QString key;
    QString badge;
};
AlertSeverity alert_severity(const QString& stage, std::int64_t overtime_minutes, bool dismissed);
/// The alert card's note: a fixed text per stage, else the message cut before " por ".
QString alert_note(const QString& stage, const QString& message);

struct MarkingType
{
    QString panel_label;
    QString recent_label;
    QColor colour;
    QString icon;
};
MarkingType marking_type(const QString& event_type);
/// "HH:MM" of a marking's time, whatever fraction of a second it keeps; a text that is no date-time gives the five
/// characters ending three before its end (the hours and minutes of a text ending in seconds).
QString marking_clock_text(const QString& event_time);

} // namespace velmora::ui::dashboard_text
