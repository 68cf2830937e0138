/*
 * Keeps a queue of technical events in memory and in a JSON file, and sends them in order from a
 * background thread. An event enters through report(), through an ERROR log record caught by the
 * handler, or through queue_supervisor_exit() writing straight to the file; each way cleans the
 * text with the safe forms first. The sender thread takes the front event, calls the sender
 * without holding the lock, and removes the event once it is delivered. A session marker file is
 * written at start and deleted by a clean stop, so a marker found at the next start means the last
 * session ended badly. The bridge, the log handler and the thread share one Shared object, whose
 * mutex guards the queue and the flags.
 */
#include "velmora/diagnostics/technical_diagnostics.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/support/atomic_file.h"

namespace velmora::diagnostics {

namespace {

constexpr const char* kUncleanMessage =
    "La sesión anterior no registró un cierre limpio. Puede corresponder a bloqueo, "
    "cierre forzado o pérdida de energía.";
// Limits marker writes while the section stays the same; a change of section is written at once.
constexpr auto kContextRewriteInterval = std::chrono::seconds(10);

// Records logged by the sender thread itself, or while a report is being queued, must not come back as events.
thread_local bool t_on_diagnostics_thread = false;
// A depth counter rather than a flag, so that leaving an inner report() does not clear the state
// of an outer one on the same thread.
thread_local int t_reporting_depth = 0;

// Explicit ranges keep the result independent of the locale and reject the bytes of multi-byte
// UTF-8 characters, so text filtered with this is pure ASCII and can be cut at any byte.
bool is_ascii_alnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Every control character counts as a blank, so none reaches the queue or the central service.
bool is_blank(char c)
{
    // The cast matters where char is signed: the bytes of "é" would be negative there, compare
    // below 0x20 and be dropped as blanks.
    return c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

std::shared_ptr<const support::Clock> clock_or_system(std::shared_ptr<const support::Clock> clock)
{
    return clock ? std::move(clock) : support::system_clock();
}

// The keys written here must match those events_from_json() looks up, or stored events are lost at
// the next load.
domain::Json event_to_json(const TechnicalEvent& event)
{
    domain::Json object = domain::Json::object();
    object["event_id"] = event.event_id;
    object["severity"] = event.severity;
    object["code"] = event.code;
    object["message"] = event.message;
    object["occurred_at"] = event.occurred_at;
    return object;
}

// A missing member and one of another type both give an empty string, so callers have a single
// case to handle.
std::string string_member(const domain::Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    return it->get<std::string>();
}

// A failure to read and a failure to parse look the same to the caller: nothing is returned and no
// exception leaves.
std::optional<domain::Json> read_json_file(const std::filesystem::path& path)
{
    try {
        return domain::parse_json(support::read_file_bytes(path));
    } catch (...) {
        return std::nullopt;
    }
}

// Entries of a queue file: of the last 50, the objects with an id and a code, re-checked with the safe forms since
// the file may have been edited by hand or written by an older version.
std::vector<TechnicalEvent> events_from_json(const domain::Json& array, const support::Clock& clock)
{
    std::vector<TechnicalEvent> events;
    if (!array.is_array()) {
        return events;
    }
    // Skips the oldest entries when there are too many: with 60 in the array, reading begins at
    // index 10 and the last 50 remain.
    const std::size_t first = array.size() > kMaxQueuedDiagnostics ? array.size() - kMaxQueuedDiagnostics : 0;
    for (std::size_t i = first; i < array.size(); ++i) {
        const domain::Json& item = array[i];
        if (!item.is_object()) {
            continue;
        }
        // Entries without an id are skipped because the sender thread removes delivered events by
        // id.
        const std::string event_id = domain::trim(string_member(item, "event_id"));
        const std::string code = string_member(item, "code");
        if (event_id.empty() || code.empty()) {
            continue;
        }
        TechnicalEvent event;
        event.event_id = domain::cut_code_points(event_id, 64);
        event.severity = safe_severity(string_member(item, "severity"));
        event.code = safe_code(code);
        event.message = safe_message(string_member(item, "message"));
        event.occurred_at = domain::cut_code_points(string_member(item, "occurred_at"), 64);
        // An event without a time gets the time of loading, so the field is not left empty.
        if (event.occurred_at.empty()) {
            event.occurred_at = utc_iso(clock.wall_now());
        }
        events.push_back(std::move(event));
    }
    return events;
}

// Throws on failure.
void write_events(const std::filesystem::path& path, const std::vector<TechnicalEvent>& events)
{
    domain::Json array = domain::Json::array();
    // The cap is applied here as well because queue_supervisor_exit() appends to a loaded list
    // without trimming it. With 51 events the oldest is left out and the new one at the end is
    // kept.
    const std::size_t first = events.size() > kMaxQueuedDiagnostics ? events.size() - kMaxQueuedDiagnostics : 0;
    for (std::size_t i = first; i < events.size(); ++i) {
        array.push_back(event_to_json(events[i]));
    }
    support::write_file_atomically(path, domain::dump_compact_ascii(array));
}

// Builds an event with a fresh id and all text fields in their safe form, so callers can pass raw
// text.
TechnicalEvent make_event(std::string_view severity,
                          std::string_view code,
                          std::string_view message,
                          std::chrono::system_clock::time_point when)
{
    return {domain::uuid4(), safe_severity(severity), safe_code(code), safe_message(message), utc_iso(when)};
}

} // namespace

// Other characters are dropped, not replaced: "db-timeout 3" becomes "DBTIMEOUT3". What is left is
// ASCII, so the cut at 80 bytes cannot split a character.
std::string safe_code(std::string_view text)
{
    std::string code;
    for (const char c : text) {
        if (is_ascii_alnum(c) || c == '_') {
            code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    if (code.empty()) {
        return "APP_ERROR";
    }
    return code.substr(0, 80);
}

// A blank is only remembered when seen and is written just before the next visible character, so
// runs shrink to one and blanks at the end vanish: " a\n\tb " becomes "a b". The length is cut by
// code points because the Spanish text holds multi-byte characters.
std::string safe_message(std::string_view text)
{
    std::string collapsed;
    bool pending_blank = false;
    for (const char c : text) {
        if (is_blank(c)) {
            // Stays false while nothing has been kept yet, which drops blanks at the start.
            pending_blank = !collapsed.empty();
            continue;
        }
        if (pending_blank) {
            collapsed += ' ';
            pending_blank = false;
        }
        collapsed += c;
    }
    collapsed = domain::cut_code_points(domain::trim(collapsed), 500);
    if (collapsed.empty()) {
        return "Evento técnico sin detalle.";
    }
    return collapsed;
}

// Unlike safe_code() this keeps the case and inner blanks. The fallback is chosen after trimming,
// so a text of blanks alone also gives "desconocida".
std::string safe_section(std::string_view text)
{
    std::string section;
    for (const char c : text) {
        if (is_ascii_alnum(c) || c == '_' || c == ' ' || c == '-') {
            section += c;
        }
    }
    section = domain::trim(section);
    if (section.empty()) {
        return "desconocida";
    }
    return section.substr(0, 80);
}

// Blanks are removed from inside the text too, so "war ning" becomes "WARNING".
std::string safe_severity(std::string_view text)
{
    std::string severity = domain::to_upper_ascii(text);
    std::erase_if(severity, is_blank);
    if (severity.empty()) {
        return "ERROR";
    }
    return domain::cut_code_points(severity, 16);
}

// Works line by line, so it has to run before safe_message() folds the line breaks into blanks.
// For example "Active window: MainWindow title='Ana' object='main'" becomes "Active window:
// MainWindow object='main'".
std::string redact_ui_snapshot(std::string_view snapshot)
{
    std::string out;
    std::size_t start = 0;
    // The comparison includes the end position, so a snapshot that ends in a line break yields a
    // last empty line and keeps that break.
    while (start <= snapshot.size()) {
        std::size_t end = snapshot.find('\n', start);
        if (end == std::string_view::npos) {
            end = snapshot.size();
        }
        std::string_view line = snapshot.substr(start, end - start);
        std::string kept;
        const bool window_line = line.starts_with("Active window: ") || line.starts_with("Active modal: ");
        if (window_line) {
            // "<prefix><Class> title='...' object='...'": titles may hold anything, object names are ours.
            const std::size_t title = line.find(" title='");
            kept = std::string(line.substr(0, title));
            // Searching from the end finds the real object part even when the title itself
            // contains " object='".
            const std::size_t object = line.rfind(" object='");
            if (object != std::string_view::npos && (title == std::string_view::npos || object > title)) {
                kept += line.substr(object);
            }
        } else {
            // Action lines put the label and the window title after class and object name.
            std::size_t cut = std::min(line.find(" | text='"), line.find(" | window='"));
            kept = std::string(line.substr(0, cut));
        }
        // Testing the start position as well keeps the line break after an empty first line, when
        // the output is still empty.
        if (!out.empty() || start > 0) {
            out += '\n';
        }
        out += kept;
        if (end == snapshot.size()) {
            break;
        }
        start = end + 1;
    }
    return out;
}

// The narrowing makes signed and unsigned forms of a code equal: -1073741819 and 3221225477 both
// give "0xC0000005-ACCESS_VIOLATION". A code not listed, such as 1, gives
// "0x00000001-NATIVE_FAILURE".
std::string exit_status_text(std::int64_t exit_code)
{
    const auto code = static_cast<std::uint32_t>(exit_code);
    const char* label = "NATIVE_FAILURE";
    if (code == 0xC0000005u) {
        label = "ACCESS_VIOLATION";
    } else if (code == 0xC0000374u) {
        label = "HEAP_CORRUPTION";
    } else if (code == 0xC0000409u) {
        label = "STACK_BUFFER_OVERRUN_OR_FAST_FAIL";
    }
    // The longest result has 44 characters, so the buffer has room; a longer label must be checked
    // against this size.
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X-%s", code, label);
    return text;
}

// State owned jointly by the bridge, its log handler and the sender thread, so a thread that
// outlives the bridge still has valid data. The mutex guards the three flags and the queue; the
// counters are atomic so they can be read without it.
struct RemoteDiagnosticsBridge::Shared
{
    std::filesystem::path logs_dir;
    DiagnosticsSender sender;
    DiagnosticsBridgeOptions options;

    mutable std::mutex mutex;
    // Both the sender thread and stop() wait on this one condition, which is why the code uses
    // notify_all(): notify_one() could wake the wrong waiter.
    std::condition_variable signal; // wake-ups, stop and the thread's end
    bool wake = false;
    bool stop = false;
    // Set by start() before the thread is created and cleared by run() as it ends; stop() waits
    // for it to become false.
    bool thread_running = false;
    // Oldest first; report() trims it to the newest 50.
    std::vector<TechnicalEvent> queue;

    std::atomic<int> storage_failures{0};
    std::atomic<int> delivery_failures{0};
    std::atomic<int> handler_failures{0};

    std::filesystem::path queue_path() const
    {
        return logs_dir / kDiagnosticsQueueFileName;
    }

    // The caller must hold the mutex, so that file writes happen in the same order as queue
    // changes. An empty queue deletes the file. A failure is only counted, and the queue in memory
    // stays as it is.
    void persist_locked()
    {
        try {
            if (queue.empty()) {
                std::filesystem::remove(queue_path());
            } else {
                write_events(queue_path(), queue);
            }
        } catch (...) {
            ++storage_failures;
        }
    }

    void report(std::string_view severity, std::string_view code, std::string_view message)
    {
        // Storing the event may itself log an error on this thread. Without this mark the handler
        // would call report() again and try to lock the mutex this thread already holds.
        ++t_reporting_depth;
        try {
            TechnicalEvent event = make_event(severity, code, message, options.clock->wall_now());
            {
                std::lock_guard lock(mutex);
                queue.push_back(std::move(event));
                if (queue.size() > kMaxQueuedDiagnostics) {
                    // With 51 events the first one is erased, so the newest 50 stay.
                    queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(kMaxQueuedDiagnostics));
                }
                persist_locked();
                // Also recorded when the sender thread is busy delivering, so its next wait
                // returns at once and the new event does not sit out a full waiting time.
                wake = true;
            }
            signal.notify_all();
        } catch (...) {
            ++storage_failures;
        }
        --t_reporting_depth;
    }

    // Sender loop. The lock is held except during the call to the sender. Stop is checked between
    // deliveries, so events still queued at that point stay in the file for the next start.
    void run()
    {
        t_on_diagnostics_thread = true;
        std::unique_lock lock(mutex);
        while (!stop) {
            if (queue.empty()) {
                signal.wait_for(lock, options.idle_wait, [this] { return wake || stop; });
                wake = false;
                continue;
            }
            // A copy, because report() may trim or move the queue while the lock is released.
            const TechnicalEvent event = queue.front();
            lock.unlock();
            bool delivered = false;
            try {
                // A missing sender counts as not delivered. Only an exception raises the failure
                // counter; a plain false just leads to another try.
                delivered = sender && sender(event.severity, event.code, event.message);
            } catch (...) {
                ++delivery_failures;
            }
            lock.lock();
            if (delivered) {
                // Removal goes by id rather than by position, since report() may have dropped this
                // event from the front during delivery.
                std::erase_if(queue, [&](const TechnicalEvent& item) { return item.event_id == event.event_id; });
                persist_locked();
                continue;
            }
            // The undelivered event stays at the front and is tried again after the wait, which a
            // new report or a stop cuts short.
            signal.wait_for(lock, options.retry_wait, [this] { return wake || stop; });
            wake = false;
        }
        // Cleared under the lock and then announced, so stop() can return and join the thread.
        thread_running = false;
        lock.unlock();
        signal.notify_all();
    }
};

namespace {

// Passes log records to the report function given to it, and keeps exceptions from reaching the
// code that logged.
class RemoteErrorHandler : public LogHandler
{
public:
    explicit RemoteErrorHandler(std::shared_ptr<RemoteDiagnosticsBridge::Shared> shared,
                                std::function<void(const LogRecord&)> report)
        : m_shared(std::move(shared))
        , m_report(std::move(report))
    {
        set_level(LogLevel::ERROR);
    }

protected:
    void emit(const LogRecord& record) override
    {
        // Breaks the loop in which a failed delivery or queue write logs an error, which becomes a
        // new event, which fails in turn.
        if (t_on_diagnostics_thread || t_reporting_depth > 0) {
            return;
        }
        try {
            m_report(record);
        } catch (...) {
            ++m_shared->handler_failures;
        }
    }

private:
    std::shared_ptr<RemoteDiagnosticsBridge::Shared> m_shared;
    std::function<void(const LogRecord&)> m_report;
};

// A code set on the record wins; otherwise the level decides, with CRITICAL and above giving
// "APP_CRITICAL".
std::string record_code(const LogRecord& record)
{
    if (!record.technical_code.empty()) {
        return record.technical_code;
    }
    return static_cast<int>(record.level) >= static_cast<int>(LogLevel::CRITICAL) ? "APP_CRITICAL" : "APP_ERROR";
}

// Without a summary the event names only the place, such as "Error técnico en db.open:42;
// logger=app.", and leaves out the message text of the record.
std::string record_message(const LogRecord& record)
{
    std::string summary = domain::trim(record.technical_summary);
    if (!summary.empty()) {
        return summary;
    }
    return "Error técnico en " + record.module + "." + record.function + ":" + std::to_string(record.line) +
           "; logger=" + record.logger + ".";
}

} // namespace

RemoteDiagnosticsBridge::RemoteDiagnosticsBridge(std::filesystem::path logs_dir,
                                                 DiagnosticsSender sender,
                                                 DiagnosticsBridgeOptions options)
    : m_shared(std::make_shared<Shared>())
{
    // Replacing a null clock here lets the other methods use it without a check; the options must
    // be stored before the start time is read from them.
    options.clock = clock_or_system(std::move(options.clock));
    m_shared->logs_dir = std::move(logs_dir);
    m_shared->sender = std::move(sender);
    m_shared->options = std::move(options);
    m_started_at = utc_iso(m_shared->options.clock->wall_now());
    std::weak_ptr<Shared> weak = m_shared;
    // The handler is only created here. It receives records once a caller attaches the result of
    // handler() to a logger. It reports through the shared state and holds no pointer to the
    // bridge.
    m_handler = std::make_shared<RemoteErrorHandler>(m_shared, [weak](const LogRecord& record) {
        if (auto shared = weak.lock()) {
            shared->report(level_name(record.level), record_code(record), record_message(record));
        }
    });
}

RemoteDiagnosticsBridge::~RemoteDiagnosticsBridge()
{
    // Detached first, so the root logger stops passing records to this bridge before its thread is
    // stopped.
    remove_root_handler(m_handler);
    if (m_thread.joinable()) {
        // Stops as not clean, so the marker remains and the next start reports an unclean session;
        // call stop(true) beforehand for a normal exit.
        stop(false);
    }
    if (m_thread.joinable()) {
        m_thread.detach();
    }
}

// Does nothing while the sender thread runs. Otherwise it loads the stored queue, notes whether an
// old marker exists, writes a new one and starts the thread.
void RemoteDiagnosticsBridge::start()
{
    Shared& shared = *m_shared;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.thread_running) {
            return;
        }
        shared.stop = false;
    }
    if (m_thread.joinable()) {
        m_thread.join(); // ended after an earlier timed-out stop
    }
    // The error code overload avoids an exception; if the folder cannot be made, the later writes
    // fail and are counted.
    std::error_code ignored;
    std::filesystem::create_directories(shared.logs_dir, ignored);
    std::vector<TechnicalEvent> loaded;
    if (auto json = read_json_file(shared.queue_path())) {
        loaded = events_from_json(*json, *shared.options.clock);
    }
    // Must be read before write_marker() below, which creates this same file and would make every
    // session look unclean.
    const bool previous_unclean = std::filesystem::exists(shared.logs_dir / kSessionMarkerFileName, ignored);
    bool has_events = false;
    {
        std::lock_guard lock(shared.mutex);
        shared.queue = std::move(loaded);
        has_events = !shared.queue.empty();
        // Set before the thread exists, so the thread's own clearing of the flag cannot be
        // overwritten.
        shared.thread_running = true;
    }
    m_last_section = "inicio";
    // Counts the marker written next as a context write, so an update for "inicio" within the
    // first 10 seconds is skipped.
    m_last_context_write = shared.options.clock->monotonic_now();
    write_marker("inicio", "");
    std::shared_ptr<Shared> keep = m_shared;
    try {
        // The thread captures its own shared pointer, which keeps the state alive after a detach.
        m_thread = std::thread([keep] { run_thread_body("technical-diagnostics", [&keep] { keep->run(); }); });
    } catch (...) {
        std::lock_guard lock(shared.mutex);
        // Without this reset, stop() would wait its full timeout for a thread that was not
        // created.
        shared.thread_running = false;
        ++shared.storage_failures;
        return;
    }
    if (previous_unclean) {
        report("WARNING", "PREVIOUS_SESSION_UNCLEAN", kUncleanMessage);
    } else if (has_events) {
        {
            std::lock_guard lock(shared.mutex);
            shared.wake = true;
        }
        shared.signal.notify_all();
    }
}

// Asks the thread to end and waits up to the configured timeout. The request interrupts the waits
// in run() but not a sender call in progress, which is what can use up the time. If no thread is
// running it passes straight through.
bool RemoteDiagnosticsBridge::stop(bool clean)
{
    Shared& shared = *m_shared;
    bool ended = true;
    {
        std::unique_lock lock(shared.mutex);
        shared.stop = true;
        shared.wake = true;
        shared.signal.notify_all();
        ended = shared.signal.wait_for(lock, shared.options.stop_timeout, [&] { return !shared.thread_running; });
    }
    if (!ended) {
        // Still delivering: let it finish on its own; it holds the shared state alive.
        if (m_thread.joinable()) {
            m_thread.detach();
        }
        // The marker is kept even when a clean stop was asked for, so the next start reports this
        // session as unclean.
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Deleting a marker that is already gone is not an error, so a repeated clean stop does not
    // raise the counter.
    if (clean) {
        std::error_code error;
        std::filesystem::remove(shared.logs_dir / kSessionMarkerFileName, error);
        if (error) {
            ++shared.storage_failures;
        }
    }
    return true;
}

void RemoteDiagnosticsBridge::report(std::string_view severity, std::string_view code, std::string_view message)
{
    m_shared->report(severity, code, message);
}

void RemoteDiagnosticsBridge::report_log_record(const LogRecord& record)
{
    m_shared->report(level_name(record.level), record_code(record), record_message(record));
}

void RemoteDiagnosticsBridge::update_runtime_context(std::string_view section, std::string_view snapshot)
{
    const std::string safe = safe_section(section);
    const auto now = m_shared->options.clock->monotonic_now();
    // Compares the cleaned section, and uses monotonic time so that a change of the system clock
    // has no effect. Three seconds after a write for "ventas", another "ventas" is skipped while
    // "clientes" is written.
    if (safe == m_last_section && m_last_context_write && now - *m_last_context_write < kContextRewriteInterval) {
        return;
    }
    m_last_section = safe;
    // Updated before writing, so after a failed write the same section is not tried again until 10
    // seconds have passed.
    m_last_context_write = now;
    const std::string redacted = domain::trim(redact_ui_snapshot(snapshot));
    // An empty context is stored as empty; passing it through safe_message() would put the
    // fallback text in its place.
    write_marker(safe, redacted.empty() ? std::string() : domain::cut_code_points(safe_message(redacted), 300));
}

// Replaces the whole marker. Failures are counted and not thrown. The last_section and
// last_context keys are read back by queue_supervisor_exit().
void RemoteDiagnosticsBridge::write_marker(const std::string& section, const std::string& context)
{
    try {
        domain::Json marker = domain::Json::object();
        marker["started_at"] = m_started_at;
        marker["updated_at"] = utc_iso(m_shared->options.clock->wall_now());
        marker["app_version"] = config::APP_VERSION;
        marker["last_section"] = section;
        marker["last_context"] = context;
        support::write_file_atomically(m_shared->logs_dir / kSessionMarkerFileName, domain::dump_compact_ascii(marker));
    } catch (...) {
        ++m_shared->storage_failures;
    }
}

std::shared_ptr<LogHandler> RemoteDiagnosticsBridge::handler() const
{
    return m_handler;
}

// Returns a copy taken under the lock, which may be out of date as soon as the caller looks at it.
std::vector<TechnicalEvent> RemoteDiagnosticsBridge::pending_events() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->queue;
}

int RemoteDiagnosticsBridge::storage_failure_count() const
{
    return m_shared->storage_failures.load();
}

int RemoteDiagnosticsBridge::delivery_failure_count() const
{
    return m_shared->delivery_failures.load();
}

int RemoteDiagnosticsBridge::handler_failure_count() const
{
    return m_shared->handler_failures.load();
}

// Reads the file without taking a lock and leaves it unchanged.
std::vector<TechnicalEvent> load_diagnostics_queue(const std::filesystem::path& logs_dir)
{
    if (auto json = read_json_file(logs_dir / kDiagnosticsQueueFileName)) {
        return events_from_json(*json, *support::system_clock());
    }
    return {};
}

// Reads the queue file, adds one event and writes the whole file back. No lock protects these
// steps, so the client must not be running. The marker is left in place, and the client picks the
// event up when start() loads the queue.
void queue_supervisor_exit(const std::filesystem::path& logs_dir,
                           std::int64_t exit_code,
                           std::int64_t uptime_seconds,
                           std::int64_t restart_attempt,
                           std::shared_ptr<const support::Clock> clock)
{
    try {
        clock = clock_or_system(std::move(clock));
        std::filesystem::create_directories(logs_dir);
        std::vector<TechnicalEvent> events = load_diagnostics_queue(logs_dir);

        // Placed last in the message, so the 500 character limit of safe_message() cuts this
        // context before the exit details.
        std::string context;
        if (auto marker = read_json_file(logs_dir / kSessionMarkerFileName); marker && marker->is_object()) {
            const std::string section = domain::trim(string_member(*marker, "last_section"));
            if (!section.empty()) {
                context += " ultima_seccion=" + safe_section(section) + ".";
            }
            const std::string previous = domain::trim(redact_ui_snapshot(string_member(*marker, "last_context")));
            if (!previous.empty()) {
                context += " contexto_previo=" + domain::cut_code_points(safe_message(previous), 220) + ".";
            }
        }
        // Values out of range are raised to the minimum: an uptime of -5 is written as 0 and an
        // attempt of 0 as 1.
        const std::string message =
            "El proceso grafico termino de forma anormal; exit_code=" + std::to_string(exit_code) +
            "; exit_status=" + exit_status_text(exit_code) +
            "; uptime_seconds=" + std::to_string(std::max<std::int64_t>(uptime_seconds, 0)) +
            "; restart_attempt=" + std::to_string(std::max<std::int64_t>(restart_attempt, 1)) + "." + context;
        events.push_back(make_event("ERROR", "WORKER_NATIVE_EXIT", message, clock->wall_now()));
        write_events(logs_dir / kDiagnosticsQueueFileName, events);
    } catch (...) {
        // The supervisor must go on restarting whatever happens here.
    }
}

} // namespace velmora::diagnostics
