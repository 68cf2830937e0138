/*
 * Checks how a Qt message becomes a log entry, first by calling the mapping directly and then
 * through the installed handler. The table test gives qt_message_log_entry a hand-built context
 * and compares the level and text it returns. The second test collects the records that reach the
 * root logger while qWarning and qCritical are called. Root handlers, root level and the Qt
 * message handler are process-wide, so the order of setup and teardown matters there.
 */
#include "velmora/ui/foundation/qt_message_routing.h"

#include <mutex>

#include <gtest/gtest.h>

#include <QMessageLogContext>
#include <QString>

namespace velmora::ui {
namespace {

TEST(QtMessageRoutingTest, MessagesKeepTypeCategoryAndLocation)
{
    struct Case
    {
        QtMsgType type;
        const char* file;
        const char* category;
        diagnostics::LogLevel level;
        const char* text;
    };
    const Case cases[] = {
        {QtDebugMsg,
         "/src/qt/widget.cpp",
         "qt.widgets",
         diagnostics::LogLevel::DEBUG,
         "QtDebug [qt.widgets] widget.cpp:42 | m"},
        {QtInfoMsg, nullptr, "qt.core", diagnostics::LogLevel::INFO, "QtInfo [qt.core] unknown | m"},
        {QtWarningMsg, nullptr, nullptr, diagnostics::LogLevel::WARNING, "QtWarning [qt] unknown | m"},
        {QtCriticalMsg, "", "default", diagnostics::LogLevel::ERROR, "QtCritical [default] unknown | m"},
        {QtFatalMsg, nullptr, "qt", diagnostics::LogLevel::CRITICAL, "QtFatal [qt] unknown | m"},
        // 7: no named type, yet within the values the enumeration can hold (99 is not, and reading it is undefined).
        {static_cast<QtMsgType>(7), nullptr, nullptr, diagnostics::LogLevel::WARNING, "QtMessage [qt] unknown | m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The line is 42 in every case, but only a non-empty file shows it: "/src/qt/widget.cpp"
        // becomes "widget.cpp:42", while a null or empty file gives "unknown".
        const QMessageLogContext context(c.file, 42, nullptr, c.category);
        const auto [level, text] = qt_message_log_entry(c.type, context, QStringLiteral("m"));
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(text, c.text);
    }
}

class Capture : public diagnostics::LogHandler
{
public:
    std::vector<diagnostics::LogRecord> records;

protected:
    void emit(const diagnostics::LogRecord& record) override
    {
        records.push_back(record);
    }
};

TEST(QtMessageRoutingTest, QtWarningsReachTheProgramLog)
{
    diagnostics::take_root_handlers();
    diagnostics::set_root_level(diagnostics::LogLevel::INFO);
    auto capture = std::make_shared<Capture>();
    diagnostics::add_root_handler(capture);
    install_qt_message_handler();
    qWarning("routed %d", 7);
    qCritical("critical one");
    // Passing null restores Qt's default handler, so messages from later tests no longer pass
    // through the routing.
    qInstallMessageHandler(nullptr);
    diagnostics::take_root_handlers();

    ASSERT_EQ(capture->records.size(), 2u);
    EXPECT_EQ(capture->records[0].logger, "qt");
    EXPECT_EQ(capture->records[0].level, diagnostics::LogLevel::WARNING);
    // Only the two ends are matched, because the location between them depends on whether the
    // build records file and line in Qt's message context.
    EXPECT_TRUE(capture->records[0].message.starts_with("QtWarning [default] ")) << capture->records[0].message;
    EXPECT_TRUE(capture->records[0].message.ends_with(" | routed 7"));
    EXPECT_EQ(capture->records[1].level, diagnostics::LogLevel::ERROR);
}

} // namespace
} // namespace velmora::ui
