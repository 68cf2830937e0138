#pragma once

#include <exception>

#include <QString>

#include "velmora/application/error_info.h"

namespace velmora::ui {

// What a message box says about a failure: the error's own text, or a plain Spanish fallback when it has none; an
// error of the database, whose text is SQLite's English, is told by its Spanish classification instead.
QString error_text(std::exception_ptr error);
QString failure_message(const application::ErrorInfo& error);

} // namespace velmora::ui
