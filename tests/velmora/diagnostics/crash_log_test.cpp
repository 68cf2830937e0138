/*
 * Checks what the crash log holds after faults, thread dumps and exits of several kinds. The
 * fixture tests run in this process: they configure logging in a temporary folder, append or dump
 * text as a fault would, shut logging down and then read the files back. Real fatal signals would
 * end the test program, so those tests start a helper process and judge it by its wait status and
 * the logs it leaves. Logging state, the thread name and the context provider belong to the whole
 * process, so tests that change them put them back.
 */
#include "velmora/diagnostics/crash_log.h"

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "log_capture.h"
#include "temp_dir.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/diagnostics/stack_trace.h"
#include "velmora/domain/text.h"
#include "velmora/support/atomic_file.h"

extern char** environ;

namespace velmora::diagnostics {
namespace {

using support::read_file_bytes;
using support::write_file_atomically;

// Opens the file a second time in append mode, so the text lands at the end while logging has the
// crash log configured. The stream closes on return, which puts the text on disk before
// shutdown_logging looks at it.
void append_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

struct FileTimes
{
    timespec atime{};
    timespec mtime{};
};

FileTimes times_of(const std::filesystem::path& path)
{
    // The empty braces zero the structure, so a failed call gives zero times instead of
    // indeterminate ones.
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    return {info.st_atim, info.st_mtim};
}

void set_old_times(const std::filesystem::path& path)
{
    // Index 0 is the access time and index 1 the modification time. Both lie far in the past with
    // nonzero nanoseconds, so a later write, or a restore that keeps whole seconds only, shows up
    // as a difference.
    const timespec times[2] = {{1'600'000'000, 111}, {1'600'000'100, 222}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A count above zero means the whole appended text may be dropped; zero means it must stay. A
// single record of another kind brings the count to zero, however many recoverable faults stand
// beside it.
TEST(CrashLogTest, DiscardRuleKeepsEverythingButPureRecoverableFaults)
{
    struct Case
    {
        const char* name;
        std::string appended;
        int count;
    };
    const std::string recoverable = "Windows fatal exception: code 0x8001010d\n\nCurrent thread 1:\n  frame\n";
    // The code is matched without regard to case: the fourth case has one record with a capital D
    // and one wholly in capitals, and both count, giving 2. The last three put one recoverable
    // record, worth 1 by itself, before something worth keeping and expect 0.
    const Case cases[] = {
        {"nothing appended", "", 0},
        {"unrelated text", "some text\n", 0},
        {"one recoverable", recoverable, 1},
        {"two, upper case", "Windows fatal exception: code 0x8001010D\nWINDOWS FATAL EXCEPTION: CODE 0X8001010D\n", 2},
        {"recoverable and access violation", recoverable + "Windows fatal exception: code 0xc0000005\n", 0},
        {"recoverable and thread dump", recoverable + "\n=== 2026-03-10T13:15:02+00:00 UI_UNRESPONSIVE ===\n", 0},
        {"recoverable and fatal record", recoverable + "\nFatal error: SIGABRT (signal 6)\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoverable_fault_discard_count(c.appended), c.count);
    }
}

// Gives each test its own folder and clears the process role, so that the default file names below
// apply. Members are destroyed in reverse order: the role first, then the logger guard, and the
// folder last, after whatever might still use it.
class CrashLogFixture : public testing::Test
{
protected:
    std::filesystem::path crash_log() const
    {
        return m_dir.path() / "velmora_crash.log";
    }
    std::filesystem::path main_log() const
    {
        return m_dir.path() / "velmora.log";
    }
    std::string main_log_text() const
    {
        return read_file_bytes(main_log());
    }

    test::TempDir m_dir;
    test::RootLoggerGuard m_guard;
    test::ScopedEnv m_role{"ATTENDANCE_PROCESS_ROLE", nullptr};
};

TEST_F(CrashLogFixture, LargeCrashLogKeepsItsNewestMillionBytes)
{
    std::string content;
    // Numbered lines make every stretch of the text different, so a tail kept from the wrong
    // offset cannot compare equal.
    for (int i = 0; content.size() < 1'500'000; ++i) {
        content += "line " + std::to_string(i) + "\n";
    }
    // The loop stops at or just past the limit; the cut makes the size exact, so that the kept
    // part starts at byte 500,000, wherever in a line that falls.
    content.resize(1'500'000);
    write_file_atomically(crash_log(), content);

    configure_logging(m_dir.path());
    // Checked before shutdown, which shows that configure_logging does the trimming.
    EXPECT_EQ(std::filesystem::file_size(crash_log()), 1'000'000u);
    EXPECT_EQ(read_file_bytes(crash_log()), content.substr(500'000));
    shutdown_logging(false);
    // No temporary sibling was left behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".velmora_crash"), std::string::npos);
    }
}

// Text is removed only if two conditions hold together: the run ended cleanly, and all it appended
// was recoverable faults. The second case breaks one condition and the third breaks the other.
TEST_F(CrashLogFixture, CleanExitRemovesOnlyRecoverableFaultRecords)
{
    struct Case
    {
        const char* name;
        std::string appended;
        bool clean;
        bool discarded;
    };
    const Case cases[] = {
        {"two recoverable, clean",
         "Windows fatal exception: code 0x8001010D\nstack\nWindows fatal exception: code 0x8001010D\nstack\n",
         true,
         true},
        {"recoverable and access violation",
         "Windows fatal exception: code 0x8001010d\nWindows fatal exception: code 0xc0000005\n",
         true,
         false},
        {"recoverable, not clean", "Windows fatal exception: code 0x8001010d\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Content from an earlier run must survive in every case; only what is appended after
        // configure_logging is up for removal.
        write_file_atomically(crash_log(), "earlier crash\n");
        set_old_times(crash_log());
        const FileTimes before = times_of(crash_log());

        configure_logging(m_dir.path());
        append_text(crash_log(), c.appended);
        shutdown_logging(c.clean);

        const FileTimes after = times_of(crash_log()); // before reading, which may touch the access time
        const std::string text = read_file_bytes(crash_log());
        const bool logged =
            main_log_text().find("native_fault.recoverable_qt_uia_discarded count=2") != std::string::npos;
        if (c.discarded) {
            EXPECT_EQ(text, "earlier crash\n");
            // Removing the tail also puts the old times back, so the file looks as if this run had
            // never touched it. The modification time must match to the nanosecond.
            EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
            EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
            EXPECT_EQ(after.atime.tv_sec, before.atime.tv_sec);
            EXPECT_TRUE(logged);
        } else {
            EXPECT_EQ(text, "earlier crash\n" + c.appended);
            EXPECT_FALSE(logged);
        }
        // Each case searches the main log for the discard message, so a line left by one case must
        // not be there for the next.
        std::filesystem::remove(main_log());
    }
}

// The two halves differ only in who made the file. The first run creates it and deletes it again
// when it stays empty; in the second it exists before configure_logging, so it is kept though it
// is just as empty.
TEST_F(CrashLogFixture, EmptyCrashLogIsDeletedOnlyWhenThisRunCreatedIt)
{
    configure_logging(m_dir.path());
    EXPECT_TRUE(std::filesystem::exists(crash_log()));
    shutdown_logging(true);
    EXPECT_FALSE(std::filesystem::exists(crash_log()));

    write_file_atomically(crash_log(), "");
    configure_logging(m_dir.path());
    shutdown_logging(true);
    EXPECT_TRUE(std::filesystem::exists(crash_log()));
}

TEST_F(CrashLogFixture, ThreadDumpNamesEveryThreadAndKeepsTheCrashLog)
{
    configure_logging(m_dir.path());
    std::mutex mutex;
    std::condition_variable signal;
    // Both flags are read and written under the mutex, and one condition variable serves both
    // directions, so each side waits with its own predicate.
    bool parked = false;
    bool release = false;
    std::thread worker([&] {
        run_thread_body("parked-worker", [&] {
            // The worker holds the lock from setting parked until wait releases it. The main
            // thread needs the same lock to see the flag, so once it goes on, the worker is surely
            // inside the wait and its stack can be dumped there.
            std::unique_lock lock(mutex);
            parked = true;
            signal.notify_all();
            signal.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock lock(mutex);
        signal.wait(lock, [&] { return parked; });
    }

    // The reason is longer than the dump header allows: 100 letters go in, and the check below
    // finds 80 followed directly by the closing marks.
    const std::string summary = dump_all_thread_traces(std::string(100, 'R'));
    {
        // Setting the flag under the lock keeps the worker from testing it just before the change
        // and then sleeping through the notification.
        std::lock_guard lock(mutex);
        release = true;
    }
    signal.notify_all();
    worker.join();
    // Even a clean shutdown must keep the file here, because a thread dump is not a recoverable
    // fault.
    shutdown_logging(true);

    EXPECT_LE(summary.size(), 320u);
    EXPECT_TRUE(summary.starts_with("MainThread[")) << summary;
    EXPECT_NE(summary.find(" | parked-worker["), std::string::npos) << summary;
    const std::string text = read_file_bytes(crash_log());
    EXPECT_TRUE(text.starts_with("\n=== ")) << text.substr(0, 80);
    EXPECT_NE(text.find("+00:00 " + std::string(80, 'R') + " ===\n"), std::string::npos);
    EXPECT_NE(text.find("Thread "), std::string::npos);
    EXPECT_NE(text.find("(parked-worker, most recent call first):"), std::string::npos);
}

// The main thread goes first and the others follow in ascending order. Sorting by number alone
// would fail once ids wrap: with main thread 500, the ids 812, 500, 17, 3 must become 500, 3, 17,
// 812. If the main id is absent, as in the third case, the result is simply sorted.
TEST(ThreadOrderTest, MainThreadComesFirstEvenWhenIdsHaveWrappedAround)
{
    struct Case
    {
        std::vector<int> ids;
        int main_id;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{500, 502, 501}, 500, {500, 501, 502}},
        {{812, 500, 17, 3}, 500, {500, 3, 17, 812}},
        {{9, 4}, 500, {4, 9}},
        {{}, 500, {}},
    };
    // Taken by value because the call reorders the ids in place and the table is const.
    for (Case c : cases) {
        order_thread_ids(c.ids.data(), static_cast<int>(c.ids.size()), c.main_id);
        EXPECT_EQ(c.ids, c.expected);
    }
}

// A line feed in the reason is written as a backslash and an n, while one in a thread name becomes
// a question mark. Either way, neither text can start a line that looks like a dump header.
TEST_F(CrashLogFixture, DumpReasonAndThreadNamesCannotAddLines)
{
    configure_logging(m_dir.path());
    // The dump reads the name of the calling thread, which is the test runner's own, so it is
    // saved here and restored right after the dump.
    const std::string name = current_thread_name();
    set_current_thread_name("main\nforged");
    dump_all_thread_traces("freeze\n=== forged ===");
    set_current_thread_name(name);
    shutdown_logging(false);

    const std::string text = read_file_bytes(crash_log());
    EXPECT_NE(text.find(" freeze\\n=== forged === ===\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n=== forged"), std::string::npos) << text;
    EXPECT_NE(text.find("(main?forged, most recent call first):"), std::string::npos) << text;
}

// Frames arrive innermost first and are printed the other way round. The exception summary keeps
// the five innermost, so of these six outer.cpp drops out and e.cpp leads; the all-thread summary
// keeps three for each thread.
TEST(SafeSummaryTest, SummariesListInnermostFramesOuterToInner)
{
    const std::vector<StackFrame> frames = {
        {"inner.cpp", "fail", 10},
        {"b.cpp", "b", 20},
        {"c.cpp", "c", 30},
        {"d.cpp", "d", 40},
        {"e.cpp", "e", 50},
        {"outer.cpp", "main", 60},
    };
    EXPECT_EQ(exception_summary("ValueError", frames),
              "Excepción no controlada tipo=ValueError; ruta=e.cpp:e:50 > d.cpp:d:40 > c.cpp:c:30 > b.cpp:b:20 > "
              "inner.cpp:fail:10");
    EXPECT_EQ(exception_summary("runtime_error", {}), "Excepción no controlada tipo=runtime_error");
    // The limit is 500 code points, not bytes: the accented letter in the prefix takes two bytes
    // in UTF-8, so the byte length is greater.
    EXPECT_EQ(domain::code_point_length(exception_summary("X", {{std::string(600, 'f'), "g", 1}})), 500u);

    // Thread names lose spaces and punctuation, so "ui thread!" becomes "uithread", and are cut at
    // 32 characters.
    EXPECT_EQ(all_thread_summary({{"ui thread!", frames}, {"", {}}, {std::string(40, 'n'), {{"a.cpp", "a", 1}}}}),
              "uithread[c.cpp:c:30>b.cpp:b:20>inner.cpp:fail:10] | thread[] | " + std::string(32, 'n') + "[a.cpp:a:1]");
}

TEST_F(CrashLogFixture, ExceptionEscapingAThreadBodyIsLoggedAndTheProcessGoesOn)
{
    configure_logging(m_dir.path());
    auto capture = std::make_shared<test::CapturingHandler>();
    add_root_handler(capture);
    // The spaces around the text are there to be trimmed; the details below hold it without them.
    set_runtime_context_provider([] { return "  Live threads: MainThread  "; });
    std::thread worker([] { run_thread_body("failing-worker", [] { throw std::runtime_error("boom"); }); });
    worker.join();
    // The provider is shared by the whole process and would otherwise stay set for later tests.
    set_runtime_context_provider({});
    shutdown_logging(true);

    const auto records = capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::CRITICAL);
    EXPECT_EQ(records[0].technical_code, "UNHANDLED_THREAD_EXCEPTION");
    // The summary gives the bare type and leaves out the exception's text, which appears only in
    // the message.
    EXPECT_EQ(records[0].technical_summary, "Excepción no controlada tipo=runtime_error");
    EXPECT_EQ(records[0].message, "Unhandled thread exception in failing-worker: std::runtime_error: boom");
    EXPECT_EQ(records[0].details, "Runtime context:\nLive threads: MainThread");
}

// A missing provider, blank text and a provider that throws all give an empty suffix. The last
// matters most: the suffix is added while another failure is being reported, so an error in
// forming it must not escape.
TEST(RuntimeContextTest, SuffixIsEmptyWithoutProviderOrText)
{
    test::RootLoggerGuard guard;
    set_runtime_context_provider({});
    EXPECT_EQ(build_runtime_context_suffix(), "");
    set_runtime_context_provider([] { return std::string(" \n "); });
    EXPECT_EQ(build_runtime_context_suffix(), "");
    set_runtime_context_provider([]() -> std::string { throw std::runtime_error("no ui"); });
    EXPECT_EQ(build_runtime_context_suffix(), "");
    set_runtime_context_provider({});
}

// The status is the raw value from waitpid and has to be read with the W macros. A log text stays
// empty if the helper left no such file.
struct HelperRun
{
    int status = 0;
    std::string crash_log;
    std::string main_log;
};

HelperRun run_helper(const std::filesystem::path& logs, const char* mode)
{
    const std::string helper = VELMORA_CRASH_HELPER;
    const std::string folder = logs.string();
    // The array points into the two strings above, which must therefore live until the spawn call.
    // The casts are needed by its signature; it does not modify the arguments.
    char* argv[] = {
        const_cast<char*>(helper.c_str()), const_cast<char*>(folder.c_str()), const_cast<char*>(mode), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the helper's standard error away, so that its expected crash output does not mix with
    // the test report.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    HelperRun run;
    // The call returns the error number itself instead of setting errno, so anything but zero
    // means no child was started and there is nothing to wait for.
    const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << helper;
        return run;
    }
    ::waitpid(pid, &run.status, 0);
    std::error_code ignored;
    if (std::filesystem::exists(logs / "velmora_crash.log", ignored)) {
        run.crash_log = read_file_bytes(logs / "velmora_crash.log");
    }
    if (std::filesystem::exists(logs / "velmora.log", ignored)) {
        run.main_log = read_file_bytes(logs / "velmora.log");
    }
    return run;
}

// The helper must die by the signal itself, so that its parent sees the real cause. A handler that
// wrote its record and then exited normally would fail the first assertion, as would a helper that
// survived and returned 3.
TEST(FatalSignalTest, CrashesEndByTheirSignalWithAFatalRecordAndStacks)
{
    struct Case
    {
        const char* mode;
        int signal;
        const char* record;
        const char* frame; ///< a function that must appear in the stack
        const char* log_line;
    };
    // An uncaught exception ends in abort, hence SIGABRT for "throw"; its stack in the crash log
    // shows abort, while the main log names the function that threw. The worker case is recognised
    // by its thread name instead of a function.
    const Case cases[] = {
        {"segv", SIGSEGV, "Fatal error: SIGSEGV (signal 11) at address 0x0000000000000000", "(main+", ""},
        {"thread_segv", SIGSEGV, "Fatal error: SIGSEGV (signal 11)", "(crashing-worker, most recent call first)", ""},
        {"throw",
         SIGABRT,
         "Fatal error: SIGABRT (signal 6)",
         "(abort+",
         "| CRITICAL | velmora.config.logging_config | Unhandled exception: std::runtime_error: helper failure\n"
         "Stack (most recent call first):\n  crash_helper_main.cpp:throw_unhandled:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        test::TempDir logs;
        const HelperRun run = run_helper(logs.path(), c.mode);
        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
        EXPECT_EQ(WTERMSIG(run.status), c.signal);
        EXPECT_NE(run.crash_log.find(c.record), std::string::npos) << run.crash_log;
        EXPECT_NE(run.crash_log.find("Current thread "), std::string::npos) << run.crash_log;
        EXPECT_NE(run.crash_log.find(c.frame), std::string::npos) << run.crash_log;
        EXPECT_NE(run.main_log.find(c.log_line), std::string::npos) << run.main_log;
    }
}

// The counterpart to the crashes: the crash log that the helper's own run created is still empty
// at its clean shutdown and is deleted, while the main log stays.
TEST(FatalSignalTest, CleanRunLeavesNoCrashLog)
{
    test::TempDir logs;
    const HelperRun run = run_helper(logs.path(), "clean");
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_FALSE(std::filesystem::exists(logs.path() / "velmora_crash.log"));
    EXPECT_NE(run.main_log.find("| INFO | helper | started"), std::string::npos);
}

} // namespace
} // namespace velmora::diagnostics
