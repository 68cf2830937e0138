/*
 * Brings typed codes and documents to one form, splits and joins codes at a dash, and looks up the
 * texts shown for weekdays and document types. The splitting functions normalise their input
 * themselves, while build_code joins its parts exactly as given.
 */
#include "velmora/ui/employees/employee_form_values.h"

#include "velmora/application/services/people/employee_service.h"

namespace velmora::ui {

QString weekday_label(int weekday)
{
    static const char* const labels[] = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo"};
    // Guards the array access; 7 or -1 gives an empty string.
    if (weekday < 0 || weekday > 6) {
        return {};
    }
    return QString::fromLatin1(labels[weekday]);
}

QString normalize_code_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out.toUpper();
}

QString code_prefix(const QString& code)
{
    const QString normalized = normalize_code_text(code);
    // Only the first dash splits: " emp-0-7" becomes "EMP-0-7", with prefix "EMP" and suffix
    // "0-7".
    const qsizetype dash = normalized.indexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : normalized.left(dash);
}

QString code_suffix(const QString& code)
{
    const QString normalized = normalize_code_text(code);
    const qsizetype dash = normalized.indexOf(QLatin1Char('-'));
    return dash < 0 ? normalized : normalized.mid(dash + 1);
}

QString build_code(const QString& prefix, const QString& suffix)
{
    if (prefix.isEmpty()) {
        return suffix;
    }
    return prefix + QLatin1Char('-') + suffix;
}

QString document_hint(const QString& type)
{
    for (const auto& spec : application::EmployeeService::DOCUMENT_TYPE_SPECS) {
        // The length is passed because the data is not assumed to end in a null. The comparison is
        // exact, so "cc" does not match "CC".
        if (QString::fromLatin1(spec.type.data(), static_cast<qsizetype>(spec.type.size())) == type) {
            return QString::fromLatin1(spec.hint.data(), static_cast<qsizetype>(spec.hint.size()));
        }
    }
    return {};
}

} // namespace velmora::ui
