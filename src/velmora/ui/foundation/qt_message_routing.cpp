/*
 * Turns each message Qt emits into one record of the program log. Once installed, the handler is
 * called by Qt on whichever thread emitted the message; it has the level and text built from the
 * arguments alone, then logs them under "qt".
 */
#include "velmora/ui/foundation/qt_message_routing.h"

#include <QFileInfo>
#include <QMessageLogContext>
#include <QString>

namespace velmora::ui {

namespace {

void route_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    try {
        const auto [level, text] = qt_message_log_entry(type, context, message);
        diagnostics::log(level, "qt", text);
    } catch (...) {
        // Qt calls this from anywhere, including destructors: never let anything escape.
    }
}

} // namespace

std::pair<diagnostics::LogLevel, std::string>
qt_message_log_entry(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // These starting values serve a type outside the five cases, which is then logged as a
    // warning.
    const char* prefix = "QtMessage";
    diagnostics::LogLevel level = diagnostics::LogLevel::WARNING;
    switch (type) {
    case QtDebugMsg:
        prefix = "QtDebug";
        level = diagnostics::LogLevel::DEBUG;
        break;
    case QtInfoMsg:
        prefix = "QtInfo";
        level = diagnostics::LogLevel::INFO;
        break;
    case QtWarningMsg:
        prefix = "QtWarning";
        level = diagnostics::LogLevel::WARNING;
        break;
    case QtCriticalMsg:
        prefix = "QtCritical";
        level = diagnostics::LogLevel::ERROR;
        break;
    case QtFatalMsg:
        prefix = "QtFatal";
        level = diagnostics::LogLevel::CRITICAL;
        break;
    }
    // The null test comes first because building a std::string from a null pointer is undefined;
    // null and empty both become "qt".
    const std::string category =
        context.category != nullptr && *context.category != '\0' ? context.category : std::string("qt");
    std::string location = "unknown";
    if (context.file != nullptr && *context.file != '\0') {
        location =
            QFileInfo(QString::fromUtf8(context.file)).fileName().toStdString() + ":" + std::to_string(context.line);
    }
    return {level, std::string(prefix) + " [" + category + "] " + location + " | " + message.toStdString()};
}

void install_qt_message_handler()
{
    qInstallMessageHandler(&route_qt_message);
}

} // namespace velmora::ui
