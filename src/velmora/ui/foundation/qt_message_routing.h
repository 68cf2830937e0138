#pragma once

#include <string>
#include <utility>

#include <QtGlobal>

#include "velmora/diagnostics/logging.h"

class QMessageLogContext;
class QString;

namespace velmora::ui {

/// Level and text of one Qt message: "QtWarning [category] file.cpp:12 | message" ("unknown" without a source file).
std::pair<diagnostics::LogLevel, std::string>
qt_message_log_entry(QtMsgType type, const QMessageLogContext& context, const QString& message);

/// Routes every later Qt message of the process into the program log; Qt's critical and fatal messages thereby
/// reach the diagnostics queue like any other error record.
void install_qt_message_handler();

} // namespace velmora::ui
