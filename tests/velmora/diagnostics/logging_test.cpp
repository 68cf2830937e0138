/*
 * Checks how log records are filtered, formatted, escaped, written and rotated, and which files a
 * process writes. Most tests attach a file or capturing handler to the process-wide root logger,
 * log through it and inspect the result; a guard declared before the handler keeps that shared
 * state from leaking between tests. File handlers are closed, or logging is shut down, before the
 * files are read. The rotation tests put several threads, and then two forked processes, on the
 * same log at once.
 */
#include "velmora/diagnostics/logging.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log_capture.h"
#include "temp_dir.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/atomic_file.h"

namespace velmora::diagnostics {
namespace {

using support::read_file_bytes;

// Splits at line feeds only, so a carriage return or other control character that got through
// unescaped would still be in the returned text.
std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Four records go in and three lines come out, because the debug record is below the root level.
// The second message has a line feed and still takes one line. The code and summary given with the
// last do not appear in its line, which ends with the message.
TEST(LoggingTest, EveryLineHasTheTimeLevelLoggerAndMessage)
{
    test::TempDir dir;
    test::RootLoggerGuard guard;
    auto file = std::make_shared<RotatingFileHandler>(dir.path() / "velmora.log", 1'000'000, 3);
    add_root_handler(file);

    Logger("velmora.tests").debug("dropped below the root level");
    log_info("velmora.tests", "plain message");
    log_warning("velmora.tests", "first line\nsecond line");
    Logger("velmora.tests").critical("bad", {"SOME_CODE", "Resumen"});
    // Closed before reading, so that everything written is in the file.
    file->close();

    const auto lines = lines_of(dir.path() / "velmora.log");
    ASSERT_EQ(lines.size(), 3u);
    const std::regex head(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \| (INFO|WARNING|CRITICAL) \| velmora\.tests \| .*)");
    EXPECT_TRUE(std::regex_match(lines[0], head)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" | INFO | velmora.tests | plain message"));
    EXPECT_TRUE(std::regex_match(lines[1], head)) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" | WARNING | velmora.tests | first line\\nsecond line")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" | CRITICAL | velmora.tests | bad"));
}

// Escaping keeps each message on one line, whatever a reader takes for a line end. With
// keep_line_feeds set, line feeds alone pass through; a carriage return is escaped even then.
TEST(LoggingTest, ControlCharactersAreEscapedAndLineFeedsKeptOnlyInDetails)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool keep_line_feeds;
        std::string expected;
    };
    // The second text is built with an explicit length of 9, since it holds a zero byte that would
    // otherwise end it after one character. U+0085 is the bytes C2 85 in UTF-8, so its escape
    // depends on the byte after C2; the case that ends in a lone C2 checks that a missing second
    // byte leaves the text as it was.
    const Case cases[] = {
        {"line feed and carriage return", "a\nb\rc", false, "a\\nb\\rc"},
        {"other C0 controls and DEL", std::string("a\0b\x1b[2J\x07\x7f", 9), false, "a\\x00b\\x1b[2J\\x07\\x7f"},
        {"tabs and backslashes stay", "C:\\temp\tx", false, "C:\\temp\tx"},
        {"next line and Unicode separators", "a\u0085b\u2028c\u2029", false, "a\\u0085b\\u2028c\\u2029"},
        {"other UTF-8 stays", "año de la niña €", false, "año de la niña €"},
        {"cut sequence at the end stays", "a\xc2", false, "a\xc2"},
        {"details keep line feeds only", "Stack:\r\n  a.cpp:f:1\x1b", true, "Stack:\\r\n  a.cpp:f:1\\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escape_log_text(c.text, c.keep_line_feeds), c.expected);
    }
}

// The text after the line feed imitates a complete record. Written raw, it would form a line of
// its own that matches the head pattern in the test below.
[[gnu::noinline]] void fail_with_forged_text()
{
    throw std::runtime_error("disk\n2026-01-01 00:00:00,000 | CRITICAL | velmora.auth | forged");
}

TEST(LoggingTest, ForgedRecordStaysOnOneLineWhileAnExceptionKeepsItsStackLines)
{
    test::TempDir dir;
    test::RootLoggerGuard guard;
    auto file = std::make_shared<RotatingFileHandler>(dir.path() / "velmora.log", 1'000'000, 3);
    add_root_handler(file);

    log_warning("velmora.tests", "event x\n2026-01-01 00:00:00,000 | CRITICAL | velmora.auth | forged\r");
    try {
        fail_with_forged_text();
    } catch (...) {
        log_exception(LogLevel::ERROR, "velmora.tests", "step failed", std::current_exception());
    }
    file->close();

    const auto lines = lines_of(dir.path() / "velmora.log");
    // At least two record heads, the stack heading and one frame.
    ASSERT_GE(lines.size(), 4u);
    const std::regex head(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \| .*)");
    // Two log calls must give exactly two lines that look like records; a third would be a forged
    // one that got through.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return std::regex_match(line, head); }),
              2);
    EXPECT_TRUE(lines[0].ends_with(
        " | WARNING | velmora.tests | event x\\n2026-01-01 00:00:00,000 | CRITICAL | velmora.auth | forged\\r"))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" | ERROR | velmora.tests | step failed: std::runtime_error: "
                                   "disk\\n2026-01-01 00:00:00,000 | CRITICAL | velmora.auth | forged"))
        << lines[1];
    EXPECT_EQ(lines[2], "Stack (most recent call first):");
    // Frames are indented by two spaces, so no stack line can be taken for the start of a record.
    for (std::size_t i = 3; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("  ")) << lines[i];
    }
    // The first frame is the test body, where the exception is caught and logged, not the function
    // that threw it.
    EXPECT_NE(lines[3].find(":TestBody:"), std::string::npos) << lines[3];
}

// The source location is that of the logging call, not of the logging code: the module is this
// file's name without its extension, and the function is the bare name.
TEST(LoggingTest, RecordsCarryExtrasAndTheirSourceLocation)
{
    test::RootLoggerGuard guard;
    auto capture = std::make_shared<test::CapturingHandler>();
    add_root_handler(capture);

    // Holds only while the logging call stays on the very next line; anything put between the two
    // makes the line check fail.
    const int line = __LINE__ + 1;
    log_error("velmora.tests", "message", {"VISUAL_PREVIEW_FAILED", "Resumen corto"});

    const auto records = capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].technical_code, "VISUAL_PREVIEW_FAILED");
    EXPECT_EQ(records[0].technical_summary, "Resumen corto");
    EXPECT_EQ(records[0].module, "logging_test");
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].function, "TestBody");
}

// A caller may skip forming a message when log_enabled says no record of its level would be handled: the answer
// follows the root level and whether any handler is attached, through every way they change.
TEST(LoggingTest, EnabledLevelsFollowTheRootLevelAndItsHandlers)
{
    test::RootLoggerGuard guard;
    EXPECT_FALSE(log_enabled(LogLevel::CRITICAL)) << "no handler";
    auto capture = std::make_shared<test::CapturingHandler>();
    add_root_handler(capture);
    // The root level is INFO until a test changes it, so DEBUG is off even with a handler
    // attached.
    EXPECT_FALSE(log_enabled(LogLevel::DEBUG));
    EXPECT_TRUE(log_enabled(LogLevel::INFO));
    set_root_level(LogLevel::DEBUG);
    EXPECT_TRUE(log_enabled(LogLevel::DEBUG));
    set_root_level(LogLevel::ERROR);
    EXPECT_FALSE(log_enabled(LogLevel::WARNING));
    EXPECT_TRUE(log_enabled(LogLevel::ERROR));
    remove_root_handler(capture);
    EXPECT_FALSE(log_enabled(LogLevel::CRITICAL));
    add_root_handler(capture);
    EXPECT_TRUE(log_enabled(LogLevel::CRITICAL));
    // The returned handlers are ignored here; what counts is that taking them detaches them all,
    // which must turn every level off just as remove_root_handler does.
    take_root_handlers();
    EXPECT_FALSE(log_enabled(LogLevel::CRITICAL));
}

// The signatures are in the form compilers give for the current function. The name cannot be found
// by splitting at the first space or parenthesis, as the cases show.
TEST(LoggingTest, BareFunctionNamesDropReturnTypeScopeAndParameters)
{
    struct Case
    {
        const char* signature;
        const char* name;
    };
    // A lambda is reported under the function that encloses it, here start. In the vector case the
    // spaces and colons inside the angle brackets belong to the return type and must be skipped.
    // For operator() the first pair of parentheses is part of the name, and only the second holds
    // parameters.
    const Case cases[] = {
        {"void velmora::diagnostics::Logger::info(std::string_view) const", "info"},
        {"int main(int, char**)", "main"},
        {"auto velmora::X::start()::<lambda()>", "start"},
        {"std::vector<int, std::allocator<int> > ns::make(int)", "make"},
        {"bool ns::Cls::operator()(int)", "operator()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        EXPECT_EQ(bare_function_name(c.signature), c.name);
    }
}

// Four threads write 3,750 records each. The payload alone is 15,000 times 200, or 3,000,000
// bytes, so with the heads added three files of at most 1,000,000 bytes cannot hold it and the log
// must rotate up to its third backup.
TEST(LoggingTest, RotationKeepsThreeBackupsNoneOverTheLimit)
{
    test::TempDir dir;
    test::RootLoggerGuard guard;
    auto file = std::make_shared<RotatingFileHandler>(dir.path() / "velmora.log", kLogFileMaxBytes, kLogFileBackups);
    add_root_handler(file);

    // About 3.5 MB from several threads at once.
    const std::string payload(200, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it. The payload can be shared by
        // reference, since it is only read and outlives the threads, which are joined below.
        writers.emplace_back([&payload, t] {
            for (int i = 0; i < 3'750; ++i) {
                log_info("velmora.rotation", std::to_string(t) + ":" + std::to_string(i) + " " + payload);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    file->close();

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
        EXPECT_LE(entry.file_size(), 1'000'000u) << names.back();
        EXPECT_GT(entry.file_size(), 0u) << names.back();
    }
    std::sort(names.begin(), names.end());
    // The exact list rules out a missing backup as well as a fourth one or a leftover temporary
    // file.
    EXPECT_EQ(names, (std::vector<std::string>{"velmora.log", "velmora.log.1", "velmora.log.2", "velmora.log.3"}));
    // Whole lines only: every line of every file is a complete record.
    for (const auto& name : names) {
        for (const auto& line : lines_of(dir.path() / name)) {
            // The payload ends each record, so a line that was split between two files or mixed
            // with another thread's would not end with it in full.
            ASSERT_TRUE(line.ends_with(payload)) << name;
        }
    }
}

// Each process has its own handler and its own idea of the open file, so a rotation by one must be
// noticed by the other. Otherwise records could go to a file already renamed, or a second rotation
// could push out a backup too early.
TEST(LoggingTest, TwoProcessesSharingTheLogLoseNoLineAtRotation)
{
    test::TempDir dir;
    const std::filesystem::path log = dir.path() / "velmora.log";
    // About 70 % of what the file and its three backups hold, so rotation done right deletes nothing.
    constexpr std::size_t kMaxBytes = 64 * 1024;
    // Raising this far enough would fill the file and all three backups; rotation would then
    // rightly delete the oldest records and the counts below would no longer hold.
    constexpr int kLines = 500;
    const std::string payload(120, 'x');
    // Serves as a starting gate. A read blocks until every write end is closed, so each child must
    // first close the copy it inherited, or it would wait for itself for ever.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            // Opened after the fork, so that the two processes do not share one open file and its
            // position.
            RotatingFileHandler file(log, kMaxBytes, 3);
            // Nothing is ever sent: the read returns at end of file, and this byte is only a place
            // to read into.
            char go = 0;
            // Both begin together once the parent closes the pipe.
            (void)::read(start[0], &go, 1);
            // Records are built by hand and given straight to the handler, without the root
            // logger, so the time must be filled in here. The child then leaves through _exit,
            // which skips the destructors and the rest of the test run, including the removal of
            // the folder that the parent still needs.
            for (int i = 0; i < kLines; ++i) {
                LogRecord record;
                record.logger = "velmora.rotation";
                record.message = std::to_string(process) + ":" + std::to_string(i) + " " + payload;
                record.created = std::chrono::system_clock::now();
                file.handle(record);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    // Both children must have ended well before the files are counted.
    for (const pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<std::string> seen;
    std::size_t lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_LE(entry.file_size(), kMaxBytes) << entry.path();
        for (const auto& line : lines_of(entry.path())) {
            ++lines;
            // Drops the time and keeps the text from the logger name on, which is unique by
            // process and index. The line count and the number of distinct texts must both be
            // 1,000: a lost record lowers the first, and a duplicate that hides a loss lowers the
            // second.
            seen.insert(line.substr(line.find("velmora.rotation | ")));
        }
    }
    EXPECT_EQ(lines, 2u * kLines);
    EXPECT_EQ(seen.size(), 2u * kLines);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "velmora.log.4"));
}

// Spaces around the role are ignored but case is not: " qr_kiosk " selects the worker's files,
// while "QR_KIOSK" and any role not known fall back to the default names.
TEST(LoggingTest, ProcessRoleChoosesTheFileNames)
{
    struct Case
    {
        const char* role;
        const char* main_log;
        const char* crash_log;
    };
    const Case cases[] = {
        {nullptr, "velmora.log", "velmora_crash.log"},
        {" qr_kiosk ", "attendance_qr_worker.log", "attendance_qr_worker_crash.log"},
        {"qr_kiosk", "attendance_qr_worker.log", "attendance_qr_worker_crash.log"},
        {"QR_KIOSK", "velmora.log", "velmora_crash.log"},
        {"desktop", "velmora.log", "velmora_crash.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role ? c.role : "(unset)");
        // Lives for one pass of the loop, so each case starts without the role of the one before.
        test::ScopedEnv role("ATTENDANCE_PROCESS_ROLE", c.role);
        const LogFileNames names = log_file_names_for_current_role();
        EXPECT_EQ(names.main_log, c.main_log);
        EXPECT_EQ(names.crash_log, c.crash_log);
    }
}

// The role must be in place before configure_logging, which picks the file names.
TEST(LoggingTest, ConfiguredWorkerWritesItsOwnFiles)
{
    test::TempDir dir;
    test::RootLoggerGuard guard;
    test::ScopedEnv role("ATTENDANCE_PROCESS_ROLE", " qr_kiosk ");
    configure_logging(dir.path());
    log_info("velmora.kiosk", "worker line");
    shutdown_logging(false);

    EXPECT_TRUE(std::filesystem::exists(dir.path() / "attendance_qr_worker.log"));
    // The crash log is still there although nothing was written to it, because this shutdown is
    // not marked as clean.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "attendance_qr_worker_crash.log"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "velmora.log"));
    EXPECT_NE(read_file_bytes(dir.path() / "attendance_qr_worker.log").find("| velmora.kiosk | worker line"),
              std::string::npos);
    // Shutting down also detaches the handlers that configure_logging added.
    EXPECT_TRUE(root_handlers().empty());
}

// A folder of the same name makes opening the file fail whatever rights the test runs with.
// Logging must then go on at the console instead of throwing or dropping records.
TEST(LoggingTest, UnopenableLogFileFallsBackToTheConsole)
{
    test::TempDir dir;
    test::RootLoggerGuard guard;
    std::filesystem::create_directory(dir.path() / "velmora.log"); // a folder where the file should be
    // Capture starts before configure_logging, because the warning about the file is written
    // during that call, and ends after shutdown, so that it also covers the record logged in
    // between.
    testing::internal::CaptureStderr();
    configure_logging(dir.path());
    log_info("velmora.tests", "still logged");
    shutdown_logging(false);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("| WARNING | velmora.config.logging_config | No se pudo abrir el archivo de log en " +
                           (dir.path() / "velmora.log").string() + ". Se usara solo consola."),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("| INFO | velmora.tests | still logged"), std::string::npos);
}

} // namespace
} // namespace velmora::diagnostics
