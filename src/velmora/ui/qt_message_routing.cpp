/*
 * Sends Qt's own messages to the application log. Once the handler is installed, Qt calls it for
 * each message; it has the level and text built by a separate function, which can be called
 * without logging anything, and passes both on under the "qt" name.
 */
#include "velmora/ui/qt_message_routing.h"

#include <QFileInfo>
#include <QMessageLogContext>
#include <QString>

namespace velmora::ui {

namespace {

void route_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    try {
        const auto [level, text] = qt_message_log_entry(type, context, message);
        config::log(level, "qt", text);
    } catch (...) {
        // Qt calls this from anywhere, including destructors: never let anything escape.
    }
}

} // namespace

std::pair<config::LogLevel, std::string>
qt_message_log_entry(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* prefix = "QtMessage";
    config::LogLevel level = config::LogLevel::WARNING;
    switch (type) {
    case QtDebugMsg:
        prefix = "QtDebug";
        level = config::LogLevel::DEBUG;
        break;
    case QtInfoMsg:
        prefix = "QtInfo";
        level = config::LogLevel::INFO;
        break;
    case QtWarningMsg:
        prefix = "QtWarning";
        level = config::LogLevel::WARNING;
        break;
    case QtCriticalMsg:
        prefix = "QtCritical";
        level = config::LogLevel::ERROR;
        break;
    case QtFatalMsg:
        prefix = "QtFatal";
        level = config::LogLevel::CRITICAL;
        break;
    }
    const std::string category =
        context.category != nullptr && *context.category != '\0' ? context.category : std::string("qt");
    std::string location = "unknown";
    // Qt leaves the file null when a build carries no message context; the location then stays
    // "unknown".
    if (context.file != nullptr && *context.file != '\0') {
        location =
            QFileInfo(QString::fromUtf8(context.file)).fileName().toStdString() + ":" + std::to_string(context.line);
    }
    return {level, std::string(prefix) + " [" + category + "] " + location + " | " + message.toStdString()};
}

// The previous handler returned by Qt is dropped, so messages are not chained to it.
void install_qt_message_handler()
{
    qInstallMessageHandler(&route_qt_message);
}

} // namespace velmora::ui
