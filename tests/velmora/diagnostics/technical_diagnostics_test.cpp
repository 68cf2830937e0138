/*
 * Checks the path of a technical event from raw text to a persistent queue and on to a sender.
 * Text helpers first clean codes, messages, sections and window snapshots; the bridge then stores
 * events in a JSON file, and its thread removes those the sender accepts. A second file, the
 * session marker, exists while a session is open and tells the next start, or the supervisor, how
 * the last one ended. The fixture gives each bridge a temporary folder and a fixed clock, so that
 * file contents and timestamps can be compared exactly.
 */
#include "velmora/diagnostics/technical_diagnostics.h"

#include <condition_variable>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "manual_clock.h"
#include "process_probe.h"
#include "temp_dir.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/json.h"
#include "velmora/support/atomic_file.h"

namespace velmora::diagnostics {
namespace {

using support::read_file_bytes;
using support::write_file_atomically;

using namespace std::chrono_literals;

// Prints as 2026-03-10T13:15:02.000125+00:00, the text expected below; the 125 microseconds show
// that leading zeros of the fraction are kept.
const auto kFixedUtc = std::chrono::system_clock::time_point(std::chrono::seconds(1'773'148'502)) + 125us;

std::shared_ptr<test::ManualClock> fixed_clock()
{
    auto clock = std::make_shared<test::ManualClock>();
    clock->set_wall(kFixedUtc);
    clock->set_monotonic(std::chrono::steady_clock::time_point(std::chrono::hours(1)));
    return clock;
}

TEST(SafeFormTest, CodesMessagesSectionsAndSeverities)
{
    struct Case
    {
        const char* name;
        std::string got;
        std::string want;
    };
    // Cleaning, limits and fallbacks are checked together: 90 letters are cut to 80 in a code, 600
    // to 500 in a message and 21 to 16 in a severity. Control characters act as blanks in a
    // message, so "\r\x1b" collapses to one space, but vanish from a severity, where "err\x1bor"
    // becomes ERROR. The literal is split after \x07 because the "d" of "dos" would otherwise be
    // read as another hex digit.
    const Case cases[] = {
        {"code lower case with blank and hyphen", safe_code("ui freeze-detected"), "UIFREEZEDETECTED"},
        {"empty code", safe_code(""), "APP_ERROR"},
        {"code of symbols only", safe_code("-- !!"), "APP_ERROR"},
        {"long code", safe_code(std::string(90, 'a')), std::string(80, 'A')},
        {"message blanks", safe_message("  uno \n\t dos   tres "), "uno dos tres"},
        {"empty message", safe_message(" \n "), "Evento técnico sin detalle."},
        {"long message", safe_message(std::string(600, 'm')), std::string(500, 'm')},
        {"message control characters",
         safe_message("uno\r\x1b[31m\x07"
                      "dos\x7f"),
         "uno [31m dos"},
        {"section", safe_section("  DashboardTab<1>  "), "DashboardTab1"},
        {"section of symbols", safe_section("<>"), "desconocida"},
        {"empty section", safe_section(""), "desconocida"},
        {"severity", safe_severity("warning"), "WARNING"},
        {"empty severity", safe_severity(""), "ERROR"},
        {"long severity", safe_severity("averyveryverylongname"), "AVERYVERYVERYLON"},
        {"severity control characters", safe_severity("err\x1bor\n"), "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(SafeFormTest, ExitStatusTextsByCode)
{
    struct Case
    {
        std::int64_t code;
        const char* text;
    };
    // The first two rows are one status in two forms: as a signed 32-bit number it is -1073741819,
    // as a 64-bit literal it is positive, and both must give the same eight hex digits. Codes
    // without a name of their own get NATIVE_FAILURE, as 139 does with 0x0000008B.
    const Case cases[] = {
        {static_cast<std::int32_t>(0xC0000005u), "0xC0000005-ACCESS_VIOLATION"},
        {0xC0000005LL, "0xC0000005-ACCESS_VIOLATION"},
        {0xC0000374LL, "0xC0000374-HEAP_CORRUPTION"},
        {0xC0000409LL, "0xC0000409-STACK_BUFFER_OVERRUN_OR_FAST_FAIL"},
        {1, "0x00000001-NATIVE_FAILURE"},
        {139, "0x0000008B-NATIVE_FAILURE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exit_status_text(c.code), c.text);
    }
}

TEST(SafeFormTest, UiSnapshotsLoseTitlesAndLabels)
{
    // Titles, labels and window names can hold personal data, so they must go while class and
    // object names stay. In the modal line the title itself contains quotes and a false
    // object='y'; ending the title at its first inner quote would leave part of it behind, so only
    // the last object field may survive.
    const std::string snapshot = "Recent UI actions:\n"
                                 "- click: QPushButton | object=saveButton | text='Guardar Juan' | window='Empleado "
                                 "Juan Perez'\n"
                                 "- click: QLineEdit | object=passwordEdit | input=<redacted> | window='Acceso'\n"
                                 "Active window: MainWindow title='Horalis - Ana' object='mainWindow'\n"
                                 "Active modal: QDialog title='x object='y'' object='employeeDialog'\n"
                                 "Live threads: MainThread, technical-diagnostics";
    EXPECT_EQ(redact_ui_snapshot(snapshot),
              "Recent UI actions:\n"
              "- click: QPushButton | object=saveButton\n"
              "- click: QLineEdit | object=passwordEdit | input=<redacted>\n"
              "Active window: MainWindow object='mainWindow'\n"
              "Active modal: QDialog object='employeeDialog'\n"
              "Live threads: MainThread, technical-diagnostics");
}

class BridgeFixture : public testing::Test
{
protected:
    DiagnosticsBridgeOptions options()
    {
        DiagnosticsBridgeOptions options;
        options.clock = m_clock;
        return options;
    }
    // The names of this file and of the marker are part of the contract: tests write both before a
    // bridge exists and expect it to find them.
    std::filesystem::path queue_file() const
    {
        return m_dir.path() / "pending_technical_diagnostics.json";
    }
    std::filesystem::path marker_file() const
    {
        return m_dir.path() / "client_session_active.json";
    }
    domain::Json read_json(const std::filesystem::path& path) const
    {
        return domain::parse_json(read_file_bytes(path));
    }

    test::TempDir m_dir;
    test::RootLoggerGuard m_guard;
    std::shared_ptr<test::ManualClock> m_clock = fixed_clock();
};

TEST_F(BridgeFixture, FailingSenderKeepsTheNewestFiftyInOrder)
{
    // Atomic because the sender runs on the bridge's thread while the test polls the count.
    std::atomic<int> attempts{0};
    // Counts the attempt and then refuses it, so every event has to stay in the queue.
    RemoteDiagnosticsBridge bridge(
        m_dir.path(), [&](auto&&...) { return ++attempts, false; }, options());
    bridge.start();
    for (int i = 0; i < 60; ++i) {
        bridge.report("error", "code_" + std::to_string(i), "Mensaje número " + std::to_string(i));
    }
    // A stop that comes before the sender's first turn would leave nothing tried.
    ASSERT_TRUE(test::wait_until([&] { return attempts.load() >= 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(bridge.stop(true));

    const std::string text = read_file_bytes(queue_file());
    const domain::Json queue = domain::parse_json(text);
    // Of 60 events the oldest ten are dropped, so position 0 holds CODE_10 and position 49 holds
    // CODE_59.
    ASSERT_EQ(queue.size(), 50u);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        SCOPED_TRACE(i);
        const domain::Json& event = queue[i];
        std::vector<std::string> keys;
        // Collected into a list, not a set, so the order of the keys in the file is checked along
        // with their names.
        for (const auto& item : event.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"event_id", "severity", "code", "message", "occurred_at"}));
        EXPECT_EQ(event["code"], "CODE_" + std::to_string(i + 10));
        EXPECT_EQ(event["severity"], "ERROR");
        EXPECT_EQ(event["message"], "Mensaje número " + std::to_string(i + 10));
        EXPECT_EQ(event["occurred_at"], "2026-03-10T13:15:02.000125+00:00");
        // The pattern is that of a random UUID: version digit 4, then a variant digit of 8, 9, a
        // or b.
        EXPECT_TRUE(
            std::regex_match(event["event_id"].get<std::string>(),
                             std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    }
    // Compact and ASCII only.
    EXPECT_EQ(text.find(", "), std::string::npos);
    EXPECT_EQ(text.find("\": "), std::string::npos);
    // The accented letter must be stored as an escape, which is what keeps the file pure ASCII.
    EXPECT_NE(text.find("Mensaje n\\u00famero 59"), std::string::npos);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // stop(true) declares a clean end of the session, and that removes the marker.
    EXPECT_FALSE(std::filesystem::exists(marker_file()));
}

TEST_F(BridgeFixture, DeliveredEventsLeaveTheQueueInOrder)
{
    std::mutex mutex;
    std::condition_variable signal;
    std::vector<std::string> delivered;
    RemoteDiagnosticsBridge bridge(
        m_dir.path(),
        [&](const std::string& severity, const std::string& code, const std::string& message) {
            std::lock_guard lock(mutex);
            delivered.push_back(severity + " " + code + " " + message);
            signal.notify_all();
            return true;
        },
        options());
    bridge.start();
    // An empty severity falls back to ERROR, as the first delivered line shows.
    bridge.report("", "first", "uno");
    bridge.report("info", "second", "dos");
    {
        // Waits for both deliveries before stopping; an earlier stop could leave one of them
        // queued. The predicate is tested under the same mutex the sender holds while adding, so
        // no signal is lost.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(signal.wait_for(lock, 10s, [&] { return delivered.size() == 2; }));
    }
    EXPECT_TRUE(bridge.stop(true));
    EXPECT_EQ(delivered, (std::vector<std::string>{"ERROR FIRST uno", "INFO SECOND dos"}));
    EXPECT_TRUE(bridge.pending_events().empty());
    // An emptied queue leaves no file behind, not even one with an empty list.
    EXPECT_FALSE(std::filesystem::exists(queue_file()));
}

TEST_F(BridgeFixture, UncleanPreviousSessionIsReportedFirst)
{
    // A marker that is already there at start means the last session never ended cleanly; its
    // content does not matter, so an empty object is enough.
    write_file_atomically(marker_file(), "{}");
    // Four entries are stored, but one survives: the second has an empty id, the third is not an
    // object and the fourth has an empty code. Bad entries are skipped one by one, without giving
    // up the rest of the queue.
    write_file_atomically(queue_file(),
                          R"([{"event_id":"a","severity":"warning","code":"old code","message":"  viejo  "},)"
                          R"({"event_id":"","code":"NO_ID"},"not an object",{"event_id":"b","code":""}])");
    RemoteDiagnosticsBridge bridge(
        m_dir.path(), [](auto&&...) { return false; }, options());
    bridge.start();
    EXPECT_TRUE(bridge.stop(false));

    const auto events = bridge.pending_events();
    // The stored event keeps its place, and the one about the unclean session is appended after
    // it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, "OLDCODE"); // re-checked on load
    EXPECT_EQ(events[0].severity, "WARNING");
    EXPECT_EQ(events[0].message, "viejo");
    EXPECT_EQ(events[1].code, "PREVIOUS_SESSION_UNCLEAN");
    EXPECT_EQ(events[1].severity, "WARNING");
    EXPECT_EQ(events[1].message,
              "La sesión anterior no registró un cierre limpio. Puede corresponder a bloqueo, cierre forzado o "
              "pérdida de energía.");
    EXPECT_TRUE(std::filesystem::exists(marker_file())); // unclean stop keeps it
}

TEST_F(BridgeFixture, ErrorRecordsBecomeEventsWithoutTheirMessage)
{
    // The bridge is never started, so no sender thread can take events away before they are
    // inspected.
    RemoteDiagnosticsBridge bridge(
        m_dir.path(), [](auto&&...) { return false; }, options());
    add_root_handler(bridge.handler());
    // The expected message contains the source line of the log_error call, so that call must stay
    // on the line directly below this one; anything put between them breaks the comparison.
    const int line = __LINE__ + 1;
    log_error("velmora.ui.settings", "preview of Juan Perez failed", {"VISUAL_PREVIEW_FAILED", ""});
    log_critical("velmora.tests", "secret detail", {"", "  Resumen seguro.  "});
    log_warning("velmora.tests", "not an error");
    // The handler belongs to the bridge and has to leave the root logger before the bridge is
    // destroyed.
    remove_root_handler(bridge.handler());

    const auto events = bridge.pending_events();
    // The warning creates no event. The error's own text, with a person's name in it, is replaced
    // by function, line and logger, whereas a summary given explicitly is trimmed and used.
    // Without a code, the critical record gets APP_CRITICAL.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, "VISUAL_PREVIEW_FAILED");
    EXPECT_EQ(events[0].severity, "ERROR");
    EXPECT_EQ(events[0].message,
              "Error técnico en technical_diagnostics_test.TestBody:" + std::to_string(line) +
                  "; logger=velmora.ui.settings.");
    EXPECT_EQ(events[1].code, "APP_CRITICAL");
    EXPECT_EQ(events[1].severity, "CRITICAL");
    EXPECT_EQ(events[1].message, "Resumen seguro.");
}

// An error logged while sending would otherwise become a new event, whose sending logs again, and
// so on without end. The handler must therefore ignore records from the sender thread, though it
// is attached to the root logger here.
TEST_F(BridgeFixture, ErrorsLoggedByTheSenderThreadDoNotComeBack)
{
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable signal;
    RemoteDiagnosticsBridge* self = nullptr;
    RemoteDiagnosticsBridge bridge(
        m_dir.path(),
        [&](auto&&...) {
            log_error("velmora.link", "send failed", {"LINK_SEND_FAILED", ""});
            ++calls;
            signal.notify_all();
            return true;
        },
        options());
    self = &bridge;
    add_root_handler(bridge.handler());
    bridge.start();
    self->report("ERROR", "ONE", "uno");
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(signal.wait_for(lock, 10s, [&] { return calls.load() >= 1; }));
    }
    remove_root_handler(bridge.handler());
    EXPECT_TRUE(bridge.stop(true));
    // One call and an empty queue together show that LINK_SEND_FAILED was neither sent nor stored.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(bridge.pending_events().empty());
}

TEST_F(BridgeFixture, StopThatTimesOutKeepsTheMarkerAndStaysSafe)
{
    // The sender thread outlives the bridge and possibly this test, so all it touches is shared
    // and captured by value; references to locals would dangle.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto open = std::make_shared<bool>(false);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto opts = options();
    // Short, so that the stop gives up quickly on a sender that is held at the gate.
    opts.stop_timeout = 50ms;
    {
        RemoteDiagnosticsBridge bridge(
            m_dir.path(),
            [gate, open, entered](auto&&...) {
                entered->store(true);
                std::unique_lock lock(gate->first);
                gate->second.wait(lock, [&] { return *open; });
                return true;
            },
            opts);
        bridge.start();
        bridge.report("ERROR", "STUCK", "atascado");
        // Stopping before the sender is inside the callback could succeed, and the timeout would
        // not be tested.
        while (!entered->load()) {
            std::this_thread::yield();
        }
        // Even a stop asked to be clean returns false and leaves the marker when the thread does
        // not end in time.
        EXPECT_FALSE(bridge.stop(true));
        EXPECT_TRUE(std::filesystem::exists(marker_file()));
    } // the bridge goes away while its thread still runs
    {
        // The flag changes under the mutex the waiting thread uses, so it cannot miss the signal
        // between testing the flag and going to sleep.
        std::lock_guard lock(gate->first);
        *open = true;
    }
    gate->second.notify_all();
}

TEST_F(BridgeFixture, MarkerFollowsTheSectionAtMostEveryTenSeconds)
{
    RemoteDiagnosticsBridge bridge(
        m_dir.path(), [](auto&&...) { return false; }, options());
    bridge.start();
    domain::Json marker = read_json(marker_file());
    EXPECT_EQ(marker["last_section"], "inicio");
    EXPECT_EQ(marker["last_context"], "");
    EXPECT_EQ(marker["app_version"], "0.2.57");
    EXPECT_EQ(marker["started_at"], "2026-03-10T13:15:02.000125+00:00");

    bridge.update_runtime_context("DashboardTab", "Active window: MainWindow title='Ana' object='mainWindow'");
    // A change of section, from "inicio" to DashboardTab, is written at once, and the window title
    // is removed before it reaches the disk.
    EXPECT_EQ(read_json(marker_file())["last_section"], "DashboardTab");
    EXPECT_EQ(read_json(marker_file())["last_context"], "Active window: MainWindow object='mainWindow'");

    m_clock->advance_monotonic(5s);
    // Same section and only 5 s since the last write, so the new context is not written and the
    // file keeps the old one.
    bridge.update_runtime_context("DashboardTab", "changed");
    EXPECT_EQ(read_json(marker_file())["last_context"], "Active window: MainWindow object='mainWindow'");
    // The section changes again, which overrides the ten-second limit; the context of 400
    // characters is cut to 300.
    bridge.update_runtime_context("EmployeesTab", std::string(400, 'c'));
    EXPECT_EQ(read_json(marker_file())["last_context"], std::string(300, 'c'));
    m_clock->advance_monotonic(10s);
    // The section is unchanged but ten seconds have passed, so the marker is written again, and an
    // empty context replaces the old one.
    bridge.update_runtime_context("EmployeesTab", "");
    EXPECT_EQ(read_json(marker_file())["last_context"], "");
    EXPECT_TRUE(bridge.stop(true));
    EXPECT_FALSE(std::filesystem::exists(marker_file()));
}

TEST_F(BridgeFixture, SupervisorExitEventsDescribeTheExit)
{
    struct Case
    {
        const char* name;
        std::int64_t exit_code;
        std::int64_t uptime;
        std::int64_t attempt;
        // Null means that no marker file is written for the case.
        const char* marker;
        std::string message;
    };
    const std::string base = "El proceso grafico termino de forma anormal; ";
    // Negative uptime becomes 0 and an attempt below 1 becomes 1. Section and context from the
    // marker are cleaned again and appended only if not empty: Dashboard<Tab> turns into
    // DashboardTab, and the line break in the context into a space. A marker that cannot be parsed
    // must not prevent the event; it just adds no suffix.
    const Case cases[] = {
        {.name = "access violation as negative number",
         .exit_code = static_cast<std::int32_t>(0xC0000005u),
         .uptime = 42,
         .attempt = 2,
         .marker = nullptr,
         .message =
             base +
             "exit_code=-1073741819; exit_status=0xC0000005-ACCESS_VIOLATION; uptime_seconds=42; restart_attempt=2."},
        {.name = "exit code one, clamped numbers",
         .exit_code = 1,
         .uptime = -5,
         .attempt = 0,
         .marker = nullptr,
         .message = base + "exit_code=1; exit_status=0x00000001-NATIVE_FAILURE; uptime_seconds=0; restart_attempt=1."},
        {.name = "marker with section only",
         .exit_code = 139,
         .uptime = 7,
         .attempt = 1,
         .marker = R"({"last_section":"Dashboard<Tab>","last_context":""})",
         .message = base + "exit_code=139; exit_status=0x0000008B-NATIVE_FAILURE; uptime_seconds=7; restart_attempt=1. "
                           "ultima_seccion=DashboardTab."},
        {.name = "marker with context",
         .exit_code = 3,
         .uptime = 1,
         .attempt = 3,
         .marker = R"({"last_section":"","last_context":"Active window: W title='Ana Perez' object='w'\n- x"})",
         .message = base + "exit_code=3; exit_status=0x00000003-NATIVE_FAILURE; uptime_seconds=1; restart_attempt=3. "
                           "contexto_previo=Active window: W object='w' - x."},
        {.name = "unreadable marker",
         .exit_code = 3,
         .uptime = 1,
         .attempt = 3,
         .marker = "{broken",
         .message = base + "exit_code=3; exit_status=0x00000003-NATIVE_FAILURE; "
                           "uptime_seconds=1; restart_attempt=3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so both files are removed first; a leftover queue would make
        // the count wrong and a leftover marker would add its suffix.
        std::filesystem::remove(queue_file());
        std::filesystem::remove(marker_file());
        if (c.marker != nullptr) {
            write_file_atomically(marker_file(), c.marker);
        }
        queue_supervisor_exit(m_dir.path(), c.exit_code, c.uptime, c.attempt, fixed_clock());
        const auto events = load_diagnostics_queue(m_dir.path());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].severity, "ERROR");
        EXPECT_EQ(events[0].code, "WORKER_NATIVE_EXIT");
        EXPECT_EQ(events[0].message, c.message);
        EXPECT_EQ(events[0].occurred_at, "2026-03-10T13:15:02.000125+00:00");
    }
}

TEST_F(BridgeFixture, SupervisorExitAppendsToTheNewestFifty)
{
    RemoteDiagnosticsBridge bridge(
        m_dir.path(), [](auto&&...) { return false; }, options());
    // The bridge is not started, yet each report goes straight to the queue file, where the
    // supervisor's function can find it.
    for (int i = 0; i < 50; ++i) {
        bridge.report("ERROR", "E" + std::to_string(i), "m");
    }
    queue_supervisor_exit(m_dir.path(), 1, 1, 1);
    const auto events = load_diagnostics_queue(m_dir.path());
    ASSERT_EQ(events.size(), 50u);
    // The exit event is the 51st, so E0 is dropped from the front and the new one stands last.
    EXPECT_EQ(events.front().code, "E1");
    EXPECT_EQ(events.back().code, "WORKER_NATIVE_EXIT");

    // A queue folder that cannot be written is silently ignored.
    queue_supervisor_exit(m_dir.path() / "pending_technical_diagnostics.json" / "sub", 1, 1, 1);
}

} // namespace
} // namespace velmora::diagnostics
