/*
 * Turns raw dashboard values into the texts, colours and keys that the interface shows. Statuses
 * are first reduced to a canonical key by status_key, and the display text and colour are then
 * looked up by key. Alert stages and marking types are matched in upper case against fixed names,
 * with a fallback that derives something readable from the input. Times, durations and amounts
 * pass through the domain formatters after out-of-range input has been dealt with. The functions
 * keep no state between calls, so they can be used in any order.
 */
#include "velmora/ui/dashboard/dashboard_text.h"

#include <cmath>
#include <cstdlib>

#include "velmora/domain/date_time.h"
#include "velmora/domain/text.h"

namespace velmora::ui::dashboard_text {

std::int64_t round_half_even(double value)
{
    return static_cast<std::int64_t>(std::nearbyint(value));
}

// Strips accents, turns spaces into underscores, folds case and then maps synonyms to one key. "En
// revisión" becomes "en_revision", and "En Almuerzo" becomes "en_almuerzo" and then "almuerzo". An
// unknown status comes back in its folded form.
QString status_key(const QString& status)
{
    // Decomposition splits an accented letter into its base letter and a combining mark, so that
    // the loop can drop the mark by category.
    const QString decomposed = status.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        const QChar::Category category = ch.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing) {
            continue;
        }
        // Each space gives its own underscore and nothing is trimmed, so doubled or outer spaces
        // produce a key that matches no entry.
        key.append(ch.isSpace() ? QChar('_') : ch);
    }
    key = key.toCaseFolded();
    if (key == QLatin1String("en_almuerzo")) {
        return QStringLiteral("almuerzo");
    }
    if (key == QLatin1String("en_descanso")) {
        return QStringLiteral("descanso");
    }
    if (key == QLatin1String("finalizado")) {
        return QStringLiteral("finalizo");
    }
    if (key == QLatin1String("sin_actividad") || key.isEmpty()) {
        return QStringLiteral("sin_jornada");
    }
    return key;
}

QString status_display(const QString& status)
{
    const QString key = status_key(status);
    static const std::pair<const char*, const char*> kTexts[] = {
        {"activo", "Activo"},
        {"almuerzo", "Almuerzo"},
        {"descanso", "Descanso"},
        {"finalizo", "Finalizó"},
        {"incompleto", "Incompleto"},
        {"sin_jornada", "Sin iniciar"},
        {"en_revision", "En revisión"},
    };
    for (const auto& [from, to] : kTexts) {
        if (key == QLatin1String(from)) {
            return QString::fromUtf8(to);
        }
    }
    // A status without an entry is shown as it was given, not as its folded key.
    return status.isEmpty() ? QStringLiteral("Sin iniciar") : status;
}

// Expects a key from status_key, not the raw status. A key without an entry gets the same grey as
// sin_jornada.
QColor status_colour(const QString& key)
{
    static const std::pair<const char*, QRgb> kColours[] = {
        {"activo", 0x13aa68},
        {"almuerzo", 0xff7a1a},
        {"descanso", 0xff8a00},
        {"finalizo", 0x4d7fce},
        {"incompleto", 0xef3340},
        {"sin_jornada", 0x8b9bb3},
    };
    for (const auto& [name, rgb] : kColours) {
        if (key == QLatin1String(name)) {
            return QColor(rgb);
        }
    }
    return QColor(0x8b9bb3);
}

QString employee_label(const QString& employee, const QString& code)
{
    return code.isEmpty() ? employee : employee + QLatin1Char('(') + code + QLatin1Char(')');
}

QString format_hm(std::int64_t minutes)
{
    // The sign is dropped, so -75 reads "1h 15m"; minutes are padded to two digits, so 125 reads
    // "2h 05m".
    const std::int64_t total = std::llabs(minutes);
    return QStringLiteral("%1h %2m").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString duration_text(std::int64_t minutes)
{
    // Negative durations are shown as zero, unlike format_hm, which shows their size.
    return QString::fromStdString(domain::format_minutes(static_cast<long long>(std::max<std::int64_t>(minutes, 0))));
}

QString money_text(double amount)
{
    // NaN and infinities are shown as a zero amount.
    return QString::fromStdString(domain::format_money(std::isfinite(amount) ? amount : 0.0));
}

// The first matching rule decides, so a dismissed alert is labelled as such whatever its stage or
// minutes.
AlertSeverity alert_severity(const QString& stage, std::int64_t overtime_minutes, bool dismissed)
{
    const QString upper = stage.toUpper();
    if (dismissed) {
        return {QStringLiteral("dismissed"), QStringLiteral("DESCARTADA")};
    }
    // DAILY_OVERTIME is compared whole, because a substring test would also catch
    // DAILY_OVERTIME_START, which belongs to the next level.
    if (upper.contains(QLatin1String("EXCEEDED")) || upper == QLatin1String("DAILY_OVERTIME") ||
        upper == QLatin1String("OPEN_SHIFT_LIMIT")) {
        return {QStringLiteral("critical"), QString::fromUtf8("CRÍTICO")};
    }
    // Sixty minutes are enough whatever the stage: PRE_OVERTIME_DAILY with 75 minutes is high,
    // with 20 it is medium.
    if (overtime_minutes >= 60 || upper.contains(QLatin1String("START"))) {
        return {QStringLiteral("high"), QStringLiteral("ALTO")};
    }
    return {QStringLiteral("medium"), QStringLiteral("MEDIO")};
}

// A known stage has a fixed note. For the others the message is cut before its first " por ", so
// "Jornada extendida por Ana" becomes "Jornada extendida."; without that word it is returned
// whole.
QString alert_note(const QString& stage, const QString& message)
{
    static const std::pair<const char*, const char*> kNotes[] = {
        {"PRE_OVERTIME_DAILY", "Esta proximo a exceder su jornada diaria."},
        {"DAILY_OVERTIME_START", "Alcanzo su jornada diaria programada."},
        {"DAILY_OVERTIME", "Supero su jornada programada."},
        {"PRE_OVERTIME_WEEKLY", "Esta proximo al overtime semanal."},
        {"WEEKLY_OVERTIME_START", "Alcanzo el limite semanal de horas."},
        {"WEEKLY_OVERTIME", "Excedio el limite semanal."},
        {"RESTDAY_TOMORROW", "Manana aplica su dominical/descanso semanal observado."},
    };
    const QString upper = stage.toUpper();
    for (const auto& [name, note] : kNotes) {
        if (upper == QLatin1String(name)) {
            return QString::fromUtf8(note);
        }
    }
    const int cut = message.toLower().indexOf(QLatin1String(" por "));
    // A match at position 0 would leave nothing before the cut, so the message is kept whole then.
    if (cut > 0) {
        QString head = message.left(cut).trimmed();
        // Existing full stops are removed so that the note ends in exactly one.
        while (head.endsWith(QLatin1Char('.'))) {
            head.chop(1);
        }
        return head + QLatin1Char('.');
    }
    return message;
}

// Returns two labels, a colour and an icon name. The labels differ for the two break events, where
// the first says "descanso" and the second "almuerzo".
MarkingType marking_type(const QString& event_type)
{
    const QString upper = event_type.toUpper();
    if (upper == QLatin1String("CHECK_IN")) {
        return {QStringLiteral("Entrada"), QStringLiteral("Entrada"), QColor(0x09ae70), QStringLiteral("event-entry")};
    }
    if (upper == QLatin1String("CHECK_OUT")) {
        return {QStringLiteral("Salida"), QStringLiteral("Salida"), QColor(0xef3340), QStringLiteral("event-exit")};
    }
    if (upper == QLatin1String("BREAK_START")) {
        return {QStringLiteral("Inicio descanso"),
                QStringLiteral("Inicio almuerzo"),
                QColor(0xf28c00),
                QStringLiteral("event-meal")};
    }
    if (upper == QLatin1String("BREAK_END")) {
        return {
            QStringLiteral("Fin descanso"), QStringLiteral("Fin almuerzo"), QColor(0x09ae70), QStringLiteral("event-return")};
    }
    // An unknown type is made readable from its own name: "MANUAL_ENTRY" becomes "Manual Entry"
    // for both labels.
    QStringList words = upper.split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = word.left(1).toUpper() + word.mid(1).toLower();
        }
    }
    const QString label = words.join(QLatin1Char(' '));
    return {label, label, QColor(0x2f80ed), QStringLiteral("markings")};
}

QString marking_clock_text(const QString& event_time)
{
    if (const auto parsed = domain::parse_date_time(event_time.toStdString())) {
        return QString::fromStdString(domain::format_hh_mm(domain::time_of(*parsed)));
    }
    // For text that does not parse, the five characters starting eight from the end are taken,
    // which turns an ending of "08:30:15" into "08:30". Anything shorter than eight characters
    // gives an empty string.
    return event_time.size() >= 8 ? event_time.mid(event_time.size() - 8, 5) : QString();
}

} // namespace velmora::ui::dashboard_text
