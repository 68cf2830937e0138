/*
 * Reads a loosely typed time of day and gives a QTime, or nothing when the text does not form one.
 * The text is first brought to one shape, then a trailing meridiem mark is cut off and remembered,
 * the rest is split into hour and minute, and the mark is applied last. A shared range check at
 * the end judges the numbers from either way of splitting.
 */
#include "velmora/ui/common/quick_time.h"

#include <QStringList>

namespace velmora::ui {

namespace {

// Takes ASCII digits only and refuses empty text, so "7:", ":30" and "+7" fail before toInt could
// accept a sign.
bool all_digits(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Digits too many for an int read as out of range, not as zero.
int number(const QString& digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : -1;
}

} // namespace

std::optional<QTime> parse_quick_time(const QString& text)
{
    QString value = text.trimmed().toLower();
    value.removeIf([](QChar character) { return character.isSpace(); });
    if (value.isEmpty()) {
        return std::nullopt;
    }
    value.replace(QLatin1Char('.'), QLatin1Char(':'));

    QChar meridiem;
    if (value.endsWith(QLatin1String("am")) || value.endsWith(QLatin1String("pm"))) {
        // The letter before the final "m", so "pm" and a bare "p" both leave 'p' here.
        meridiem = value.at(value.size() - 2);
        value.chop(2);
    } else if (value.endsWith(QLatin1Char('a')) || value.endsWith(QLatin1Char('p'))) {
        meridiem = value.back();
        value.chop(1);
    }

    int hour = 0;
    int minute = 0;
    if (value.contains(QLatin1Char(':'))) {
        const QStringList parts = value.split(QLatin1Char(':'));
        if (parts.size() != 2 || !all_digits(parts[0]) || !all_digits(parts[1])) {
            return std::nullopt;
        }
        hour = number(parts[0]);
        minute = number(parts[1]);
    } else {
        if (!all_digits(value)) {
            return std::nullopt;
        }
        switch (value.size()) {
        case 1:
        case 2:
            hour = number(value);
            break;
        case 3:
            hour = value.left(1).toInt();
            minute = value.right(2).toInt();
            break;
        case 4:
            hour = value.left(2).toInt();
            minute = value.right(2).toInt();
            break;
        default:
            return std::nullopt;
        }
    }

    if (!meridiem.isNull()) {
        // Checked before the shift: afterwards "0a" would pass as 00:00 and "13a" as 13:00.
        if (hour < 1 || hour > 12) {
            return std::nullopt;
        }
        if (meridiem == QLatin1Char('p') && hour != 12) {
            hour += 12;
        } else if (meridiem == QLatin1Char('a') && hour == 12) {
            hour = 0;
        }
    }
    // Also catches the -1 that number() gives for overflowing digits.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return std::nullopt;
    }
    return QTime(hour, minute);
}

} // namespace velmora::ui
