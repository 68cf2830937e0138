/*
 * Filters lists by typed text: query and values are reduced to one normalized form, then each
 * query token is looked up in the joined values. The cap on the search field is separate and works
 * while the user types.
 */
#include "velmora/ui/common/search_text.h"

#include <QLineEdit>
#include <QPoint>
#include <QToolTip>

#include "velmora/application/search_limit.h"

namespace velmora::ui {

void cap_search_field(QLineEdit& field, const QString& too_long_message)
{
    field.setMaxLength(static_cast<int>(application::kMaximumSearchCharacters));
    // The field is also the connection's context, so the connection ends with it and the captured
    // reference is not used afterwards.
    QObject::connect(&field, &QLineEdit::inputRejected, &field, [&field, too_long_message] {
        QToolTip::showText(field.mapToGlobal(QPoint(0, field.height())), too_long_message, &field);
    });
}

QString normalize_search_text(const QString& value)
{
    const QString decomposed = value.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const char32_t code_point : decomposed.toUcs4()) {
        if (QChar::combiningClass(code_point) == 0) {
            bare.append(QString::fromUcs4(&code_point, 1));
        }
    }
    return bare.toLower().simplified();
}

bool query_matches_text(const QString& query, const QStringList& values)
{
    const QString normalized_query = normalize_search_text(query);
    if (normalized_query.isEmpty()) {
        return true;
    }
    QStringList parts;
    for (const QString& value : values) {
        const QString normalized = normalize_search_text(value);
        if (!normalized.isEmpty()) {
            parts.append(normalized);
        }
    }
    if (parts.isEmpty()) {
        return false;
    }
    const QString haystack = parts.join(QLatin1Char(' '));
    const QStringList tokens = normalized_query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Tokens may match in different values and in any order: "12 perez" finds the pair "José
    // Pérez" and "4123". One missing token rejects the row.
    for (const QString& token : tokens) {
        if (!haystack.contains(token)) {
            return false;
        }
    }
    return true;
}

} // namespace velmora::ui
