/*
 * Accepts a text only when one anchored pattern matches the whole of it, so a leading blank or a
 * final newline fails.
 */
#include "velmora/ui/common/recovery_email.h"

#include <QRegularExpression>

namespace velmora::ui {

bool is_valid_recovery_email(const QString& text)
{
    // Unicode blanks count as blanks too.
    static const QRegularExpression pattern(QStringLiteral(R"(\A[^\s@]+@[^\s@]+\.[^\s@]+\z)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

} // namespace velmora::ui
