#pragma once

#include <array>
#include <string>
#include <string_view>

#include <QDate>
#include <QString>

#include "velmora/domain/date_time.h"
#include "velmora/ui/common/qdate_conversion.h"

namespace velmora::ui {

/// The list label of each document type, in the order of the type list.
struct DocumentTypeLabel
{
    const char* code;
    const char* label;
};

inline constexpr std::array<DocumentTypeLabel, 7> kDocumentTypeLabels = {{
    {"GEN", "General / otro (GEN)"},
    {"CC", "Cedula de ciudadania (CC)"},
    {"CE", "Cedula de extranjeria (CE)"},
    {"TI", "Tarjeta de identidad (TI)"},
    {"NIT", "NIT"},
    {"PAS", "Pasaporte (PAS)"},
    {"PPT", "Permiso por proteccion temporal (PPT)"},
}};

/// Weekday 0 (Monday) to 6 (Sunday), written without accents.
QString weekday_label(int weekday);


/// Every whitespace character removed and letters upper-cased: the form of codes, prefixes and documents.
QString normalize_code_text(const QString& text);
/// The normalised part before the first "-"; empty without one.
QString code_prefix(const QString& code);
/// The part after the first "-"; the whole code without one.
QString code_suffix(const QString& code);
/// "PREFIX-SUFFIX"; the suffix alone without a prefix, "PREFIX-" without a suffix.
QString build_code(const QString& prefix, const QString& suffix);

/// The type's hint, empty for an unknown type.
QString document_hint(const QString& type);

} // namespace velmora::ui
