#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QLineEdit;

namespace velmora::ui {

/// A list's search field holds no more than its service answers (`application::kMaximumSearchCharacters`); what a
/// paste or a key press would add past it is cut off and `too_long_message` is shown at the field.
void cap_search_field(QLineEdit& field, const QString& too_long_message);

/// The list filters' form of a text: compatibility-decomposed, combining marks removed, lower-cased, blanks
/// collapsed and trimmed ("José  PÉREZ" gives "jose perez"). Unlike the database's search function it lower-cases
/// instead of case-folding, which gives the same result for Spanish text.
QString normalize_search_text(const QString& value);

/// True for an empty query; otherwise every blank-separated token of the query must occur in the non-blank values
/// joined by one blank. A token holds no blank, so it can only match inside one value.
bool query_matches_text(const QString& query, const QStringList& values);

/// The same over any values that QVariant turns into text (numbers, dates); a null value counts as empty.
template <typename... Values>
bool query_matches_text(const QString& query, const Values&... values)
{
    return query_matches_text(query, QStringList{QVariant(values).toString()...});
}

} // namespace velmora::ui
