#pragma once

#include <QString>

namespace velmora::ui {

/// Whether the text is one address: non-blank, non-"@" characters, one "@", then such characters with a dot that
/// has at least one character on each side.
bool is_valid_recovery_email(const QString& text);

} // namespace velmora::ui
