/*
 * Sets up and tears down the process's logging and crash diagnostics, and turns exceptions and
 * thread stacks into log records. configure_logging installs the console and file handlers first,
 * then opens the crash log and hooks fatal signals and std::terminate; shutdown_logging undoes
 * this in an order that keeps the handlers usable until its own messages are out. The crash-log
 * descriptor and start-of-run facts live in g_state under g_state_mutex. Exceptions arriving from
 * the terminate hook, from run_thread_body or from log_exception are described by describe and
 * logged with a headline, details and a short technical summary.
 */
#include "velmora/diagnostics/logging_config.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/crash_log.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/text.h"
#include "velmora/support/atomic_file.h"

namespace velmora::diagnostics {

namespace {

constexpr const char* kLoggerName = "velmora.config.logging_config";

// Facts about the crash log taken when it was opened. Bytes beyond start_offset were added during
// this run, and shutdown_logging uses the offset and times to put the file back as it was.
struct DiagnosticsState
{
    bool ready = false;
    int crash_fd = -1;
    std::filesystem::path crash_path;
    bool existed_at_start = false;
    std::uintmax_t start_offset = 0;
    timespec start_atime{};
    timespec start_mtime{};
    bool terminate_installed = false;
};

// Guards the diagnostics state and the crash-log descriptor (the watchdog thread writes dumps through it).
std::mutex g_state_mutex;
DiagnosticsState g_state;
// While false, log_unhandled_thread_exception writes to standard error instead of the log.
std::atomic<bool> g_thread_hook_installed{false};
// Read by the terminate hook without the state lock, which the failing code may hold.
std::atomic<std::terminate_handler> g_previous_terminate{nullptr};
// The handlers configure_logging added itself. Both configure_logging and shutdown_logging edit
// this list without a lock, so they must not overlap.
std::vector<std::shared_ptr<LogHandler>> g_installed_handlers;

std::mutex g_provider_mutex;
RuntimeContextProvider g_provider;

struct ExceptionDescription
{
    std::string type;       ///< fully qualified
    std::string short_type; ///< last component
    std::string what;
};

std::string demangle_type(const char* mangled)
{
    if (mangled == nullptr) {
        return "unknown";
    }
    int status = 0;
    // The result is allocated with malloc and has to be freed here; free accepts the null of a
    // failed call. On failure the mangled name is used as it is.
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string result = (status == 0 && plain != nullptr) ? plain : mangled;
    std::free(plain);
    return result;
}

// Rethrows the exception to learn its type, since an exception_ptr cannot be inspected directly. A
// null pointer gives "unknown" with no text.
ExceptionDescription describe(std::exception_ptr error)
{
    ExceptionDescription out;
    if (!error) {
        out.type = out.short_type = "unknown";
        return out;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        // typeid on the reference gives the dynamic type, so a derived exception is named by its
        // own class rather than as std::exception.
        out.type = demangle_type(typeid(exception).name());
        out.what = exception.what();
    } catch (...) {
        // Covers exceptions not derived from std::exception: after `throw 42` the type is "int"
        // and `what` stays empty.
        const std::type_info* type = abi::__cxa_current_exception_type();
        out.type = type != nullptr ? demangle_type(type->name()) : "unknown";
    }
    out.short_type = bare_function_name(out.type);
    // bare_function_name cuts at the first "(", so "(anonymous namespace)::Foo" yields nothing;
    // the full type name then stands in.
    if (out.short_type.empty()) {
        out.short_type = out.type;
    }
    return out;
}

// Frames from where the exception was thrown outwards: everything inside the runtime's throw machinery and our own
// hook is noise.
std::vector<StackFrame> throw_site_frames(const std::vector<StackFrame>& frames)
{
    std::size_t first = 0;
    bool found = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string& name = frames[i].function;
        if (name == "__cxa_throw" || name == "__cxa_rethrow" || name == "rethrow_exception" ||
            name == "_Unwind_RaiseException" || name == "_Unwind_Resume_or_Rethrow") {
            // The loop goes on after a match, so the outermost runtime frame decides. For
            // on_terminate, __cxa_throw, parse, main, `first` becomes 2 and parse, main remain.
            first = i + 1;
            found = true;
        }
    }
    // No throw frame was recognised, so only the leading frames of this source file and of the
    // runtime libraries are dropped. If that covers all frames, the result is empty.
    if (!found) {
        while (first < frames.size() &&
               (frames[first].file == "logging_config.cpp" || frames[first].file.rfind("libstdc++", 0) == 0 ||
                frames[first].file.rfind("libgcc_s", 0) == 0)) {
            ++first;
        }
    }
    return {frames.begin() + static_cast<std::ptrdiff_t>(first), frames.end()};
}

// The exception's part of the message; its text may come from anywhere, so it stays in the escaped message.
std::string exception_headline(const ExceptionDescription& description)
{
    std::string text = description.type;
    // An empty text leaves the type alone, without a dangling colon.
    if (!description.what.empty()) {
        text += ": " + description.what;
    }
    return text;
}

// The lines below the message: the stack, then the runtime context suffix when there is one.
std::string exception_details(const std::vector<StackFrame>& frames, const std::string& context_suffix)
{
    std::string text;
    if (!frames.empty()) {
        text = "Stack (most recent call first):";
        for (const auto& frame : frames) {
            text += "\n  " + format_frame(frame);
        }
    }
    text += context_suffix;
    // The context suffix starts with a line feed to separate it from the stack. Without frames
    // that feed would come first, and format_log_line already puts one before the details.
    if (text.starts_with('\n')) {
        text.erase(0, 1);
    }
    return text;
}

// Logs the failure once, then passes control to the handler that was installed before. It must not
// return, hence the abort at the end.
void on_terminate()
{
    static std::atomic<bool> entered{false};
    const std::terminate_handler previous = g_previous_terminate.load();
    // Only the first entry logs; a second one, such as a failure while logging, goes straight on
    // to the previous handler.
    if (!entered.exchange(true)) {
        // Captured before anything else, while the frames of the throw may still be on this
        // thread's stack.
        const RawStack stack = capture_current_stack(0);
        // A null exception means terminate was called without one, for example by destroying a
        // std::thread that is still joinable.
        if (std::exception_ptr error = std::current_exception()) {
            log_unhandled_exception(error, &stack);
        } else {
            log_critical(kLoggerName,
                         "Unhandled exception: terminate called without an active exception",
                         {"UNHANDLED_EXCEPTION", exception_summary("terminate", throw_site_frames(symbolize(stack)))});
        }
    }
    // The comparison with on_terminate keeps the hook from calling itself without end.
    if (previous != nullptr && previous != &on_terminate) {
        previous();
    }
    std::abort();
}

void warn_console_only(const std::filesystem::path& path)
{
    log_warning(kLoggerName, "No se pudo abrir el archivo de log en " + path.string() + ". Se usara solo consola.");
}

// Joins both parts into one number so that a timestamp can be compared at once. An untouched
// timespec gives 0, which discard_recoverable_faults takes as no time recorded.
std::int64_t nanoseconds_of(const timespec& value)
{
    return static_cast<std::int64_t>(value.tv_sec) * 1'000'000'000 + value.tv_nsec;
}

// Steps that open the crash log; throws on failure.
void open_crash_log(DiagnosticsState& state, const std::filesystem::path& path)
{
    // Comes before stat, so that the recorded offset and times describe the file after any
    // trimming.
    trim_crash_log(path);
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0) {
        state.existed_at_start = true;
        state.start_offset = static_cast<std::uintmax_t>(info.st_size);
        state.start_atime = info.st_atim;
        state.start_mtime = info.st_mtim;
    } else if (errno == ENOENT) {
        // A missing log is a normal first start: the offset is 0 and, with existed_at_start false,
        // a clean shutdown may delete the file if it stays empty.
        state.existed_at_start = false;
        state.start_offset = 0;
        state.start_atime = {};
        state.start_mtime = {};
    } else {
        throw std::system_error(errno, std::generic_category(), "stat " + path.string());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    state.crash_fd = fd;
    state.crash_path = path;
}

void start_runtime_diagnostics(const std::filesystem::path& crash_path)
{
    std::unique_lock lock(g_state_mutex);
    // A repeated configure_logging keeps the crash log and hooks that are already in place, even
    // when another folder is given.
    if (g_state.ready) {
        return;
    }
    // Filled locally and copied to g_state only on success, so after a failure `ready` stays false
    // and a later call tries again.
    DiagnosticsState state;
    try {
        open_crash_log(state, crash_path);
    } catch (const std::exception&) {
        lock.unlock();
        log_warning(kLoggerName, "No se pudo abrir el crash log en " + crash_path.string() + ".");
        return;
    }
    state.ready = true;
    g_state = state;
    if (!enable_fatal_signal_handler(g_state.crash_fd)) {
        // The state lock is released around the log call so that handlers do not run while it is
        // held. Startup goes on even without full signal coverage.
        lock.unlock();
        log_error(kLoggerName, "native fault handler could not be enabled for every fatal signal");
        lock.lock();
    }
    g_previous_terminate.store(std::set_terminate(&on_terminate));
    g_state.terminate_installed = true;
    g_thread_hook_installed.store(true);
    // On Linux the main thread's id equals the process id, so a call from another thread does not
    // take this name.
    if (current_thread_id() == ::getpid()) {
        set_current_thread_name("MainThread");
    }
}

// Clean-exit discard of recoverable fault records; returns how many were removed.
int discard_recoverable_faults(const DiagnosticsState& state)
{
    struct stat info
    {
    };
    if (::stat(state.crash_path.c_str(), &info) != 0) {
        return 0;
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    // Nothing was written during this run, so there is nothing to discard.
    if (size <= state.start_offset) {
        return 0;
    }
    const std::string all = support::read_file_bytes(state.crash_path);
    // Checked again on the bytes actually read, as the file may have become shorter since stat;
    // substr throws for an offset beyond the end.
    if (all.size() <= state.start_offset) {
        return 0;
    }
    const int count = recoverable_fault_discard_count(std::string_view(all).substr(state.start_offset));
    if (count == 0) {
        return 0;
    }
    // Cuts the whole tail of this run, not single records. With an offset of 1000 and a size of
    // 1400, the last 400 bytes are examined and the file returns to 1000.
    if (::truncate(state.crash_path.c_str(), static_cast<off_t>(state.start_offset)) != 0) {
        throw std::system_error(errno, std::generic_category(), "truncate " + state.crash_path.string());
    }
    // Truncating changes the modification time, so the times from the start are put back. A file
    // that did not exist then has zero times and is left alone.
    if (nanoseconds_of(state.start_atime) > 0 && nanoseconds_of(state.start_mtime) > 0) {
        const timespec times[2] = {state.start_atime, state.start_mtime};
        ::utimensat(AT_FDCWD, state.crash_path.c_str(), times, 0);
    }
    return count;
}

} // namespace

LogFileNames log_file_names_for_current_role()
{
    const char* role = std::getenv("ATTENDANCE_PROCESS_ROLE");
    // The value is trimmed first, so " qr_kiosk " also matches. An unset or different role gets
    // the default names, which keeps the two roles in separate files.
    if (role != nullptr && domain::trim(role) == "qr_kiosk") {
        return {"attendance_qr_worker.log", "attendance_qr_worker_crash.log"};
    }
    return {"velmora.log", "velmora_crash.log"};
}

void configure_logging(const std::filesystem::path& logs_dir)
{
    const LogFileNames names = log_file_names_for_current_role();
    std::error_code ignored;
    // Only a folder created here is restricted to its owner; an existing one keeps its
    // permissions. Errors are ignored at this point, because an unusable folder shows when the log
    // file is opened.
    if (!std::filesystem::exists(logs_dir, ignored)) {
        std::filesystem::create_directories(logs_dir, ignored);
        std::filesystem::permissions(logs_dir, std::filesystem::perms::owner_all, ignored);
    }

    // All root handlers are detached, but only those installed by an earlier call are flushed and
    // closed; others stay open for whoever added them.
    for (const auto& handler : take_root_handlers()) {
        if (std::find(g_installed_handlers.begin(), g_installed_handlers.end(), handler) !=
            g_installed_handlers.end()) {
            handler->flush();
            handler->close();
        }
    }
    g_installed_handlers.clear();
    set_root_level(LogLevel::INFO);

    // Installed before the file handler, so that the warning about a log file that cannot be
    // opened has somewhere to go.
    auto console = std::make_shared<ConsoleHandler>();
    add_root_handler(console);
    g_installed_handlers.push_back(console);
    const std::filesystem::path log_path = logs_dir / names.main_log;
    try {
        auto file = std::make_shared<RotatingFileHandler>(log_path, kLogFileMaxBytes, kLogFileBackups);
        add_root_handler(file);
        g_installed_handlers.push_back(file);
    } catch (const std::exception&) {
        warn_console_only(log_path);
    }

    start_runtime_diagnostics(logs_dir / names.crash_log);
}

void configure_logging()
{
    std::filesystem::path logs_dir;
    try {
        logs_dir = config::settings().logs_dir;
    } catch (const std::exception& error) {
        // Printed directly, since the handlers are not configured until the call below. The empty
        // path then falls back to the current folder.
        std::fprintf(stderr, "logs folder unavailable: %s\n", error.what());
    }
    configure_logging(logs_dir.empty() ? std::filesystem::path(".") : logs_dir);
}

void shutdown_logging(bool clean)
{
    std::unique_lock lock(g_state_mutex);
    DiagnosticsState state = g_state;
    if (state.ready) {
        std::string failure;
        int discarded = 0;
        try {
            // The signal handler is switched off before the descriptor is closed, so that a late
            // fault does not write to a closed or reused descriptor.
            disable_fatal_signal_handler();
            if (state.crash_fd >= 0) {
                ::fsync(state.crash_fd);
                if (::close(state.crash_fd) != 0) {
                    throw std::system_error(errno, std::generic_category(), "close crash log");
                }
                // Cleared in the shared state as well, because the lock is released for logging
                // below and dump_all_thread_traces could otherwise pick up the closed descriptor.
                g_state.crash_fd = -1;
            }
            if (clean) {
                discarded = discard_recoverable_faults(state);
                struct stat info
                {
                };
                // Removes a crash log that this run created and left empty; one that existed
                // before is kept even when empty.
                if (!state.existed_at_start && ::stat(state.crash_path.c_str(), &info) == 0 && info.st_size == 0) {
                    std::filesystem::remove(state.crash_path);
                }
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // The results are logged without the state lock and before the handlers are removed, so
        // the messages still reach the log.
        lock.unlock();
        if (discarded > 0) {
            log_info(kLoggerName,
                     "native_fault.recoverable_qt_uia_discarded count=" + std::to_string(discarded),
                     {"RECOVERABLE_QT_UIA_EXCEPTION", ""});
        }
        if (!failure.empty()) {
            log_error(kLoggerName, "native diagnostics could not be closed cleanly: " + failure);
        }
        lock.lock();
    }
    // Restores the earlier handler only while ours is current; one installed later by other code
    // is left in place.
    if (g_state.terminate_installed && std::get_terminate() == &on_terminate) {
        std::set_terminate(g_previous_terminate.load());
    }
    g_thread_hook_installed.store(false);
    g_state = DiagnosticsState{};
    lock.unlock();

    for (const auto& handler : g_installed_handlers) {
        // Detached before closing, so that new records no longer pick the handler up.
        remove_root_handler(handler);
        handler->flush();
        handler->close();
    }
    g_installed_handlers.clear();
}

void set_runtime_context_provider(RuntimeContextProvider provider)
{
    std::lock_guard lock(g_provider_mutex);
    g_provider = std::move(provider);
}

std::string build_runtime_context_suffix()
{
    RuntimeContextProvider provider;
    {
        // The provider is copied under the lock and called outside it, so it may itself replace
        // the provider without deadlock, and a slow one does not block others.
        std::lock_guard lock(g_provider_mutex);
        provider = g_provider;
    }
    if (!provider) {
        return {};
    }
    std::string snapshot;
    try {
        snapshot = domain::trim(provider());
    } catch (const std::exception& error) {
        // A failing provider costs only the context; the exception being reported is still logged
        // without it.
        log_warning(kLoggerName, std::string("No se pudo recopilar el contexto runtime para el log: ") + error.what());
        return {};
    } catch (...) {
        log_warning(kLoggerName, "No se pudo recopilar el contexto runtime para el log");
        return {};
    }
    if (snapshot.empty()) {
        return {};
    }
    return "\nRuntime context:\n" + snapshot;
}

std::string dump_all_thread_traces(std::string_view reason)
{
    std::vector<std::pair<ThreadInfo, std::optional<RawStack>>> captured;
    {
        // Held through the whole dump so that shutdown_logging cannot close the descriptor between
        // the writes.
        std::lock_guard lock(g_state_mutex);
        const int fd = g_state.crash_fd;
        try {
            if (fd >= 0) {
                const std::string header = thread_dump_header(reason);
                if (::write(fd, header.data(), header.size()) < 0) {
                    // Ignored: a dump is best effort.
                }
            }
            // Also called with -1 when no crash log is open; the stacks it returns still feed the
            // summary.
            captured = write_all_thread_stacks(fd);
            if (fd >= 0) {
                ::fdatasync(fd);
            }
        } catch (...) {
            // Writing the dump must never disturb the caller.
        }
    }
    // Symbols are resolved after the lock is released. A thread without a captured stack keeps an
    // empty frame list and appears as "name[]".
    std::vector<ThreadStackSummary> threads;
    for (const auto& [thread, stack] : captured) {
        ThreadStackSummary summary{thread.name, {}};
        if (stack) {
            summary.frames = symbolize(*stack);
        }
        threads.push_back(std::move(summary));
    }
    return all_thread_summary(threads);
}

// The text of what() goes into the message, while the technical summary gets only the short type
// name and the frames. A null `stack` simply leaves the stack out.
void log_unhandled_exception(std::exception_ptr error, const RawStack* stack)
{
    const ExceptionDescription description = describe(error);
    const std::vector<StackFrame> frames =
        stack != nullptr ? throw_site_frames(symbolize(*stack)) : std::vector<StackFrame>{};
    log_with_details(LogLevel::CRITICAL,
                     kLoggerName,
                     "Unhandled exception: " + exception_headline(description),
                     exception_details(frames, build_runtime_context_suffix()),
                     {"UNHANDLED_EXCEPTION", exception_summary(description.short_type, frames)});
}

void log_unhandled_thread_exception(std::string_view thread_name, std::exception_ptr error)
{
    const ExceptionDescription description = describe(error);
    const std::string name = thread_name.empty() ? "unknown" : std::string(thread_name);
    const std::string headline = exception_headline(description);
    if (!g_thread_hook_installed.load()) {
        // This path bypasses format_log_line, so name and headline are escaped here to stay on one
        // line.
        std::fprintf(
            stderr, "Exception in thread %s: %s\n", escape_log_text(name).c_str(), escape_log_text(headline).c_str());
        return;
    }
    // No frames are passed: when called from run_thread_body, the stack has already been unwound
    // to its catch block.
    log_with_details(LogLevel::CRITICAL,
                     kLoggerName,
                     "Unhandled thread exception in " + name + ": " + headline,
                     exception_details({}, build_runtime_context_suffix()),
                     {"UNHANDLED_THREAD_EXCEPTION", exception_summary(description.short_type, {})});
}

void log_exception(LogLevel level,
                   std::string_view logger,
                   std::string_view message,
                   std::exception_ptr error,
                   const LogExtras& extras,
                   const std::source_location& where)
{
    try {
        // Skips this function's own frame: the stack starts at the code that caught the exception.
        const RawStack stack = capture_current_stack(1);
        const ExceptionDescription description = describe(error);
        log_with_details(level,
                         logger,
                         std::string(message) + ": " + exception_headline(description),
                         exception_details(symbolize(stack), {}),
                         extras,
                         where);
    } catch (...) {
        std::fprintf(stderr, "--- Logging error ---\n");
    }
}

void run_thread_body(std::string_view name, const std::function<void()>& body)
{
    set_current_thread_name(name);
    // An alternate signal stack belongs to a single thread, so each thread has to set up its own;
    // a handler needs it to run after a stack overflow.
    ensure_alternate_signal_stack();
    try {
        body();
    } catch (...) {
        log_unhandled_thread_exception(name, std::current_exception());
    }
    forget_current_thread_name();
}

std::string exception_summary(std::string_view exception_name, const std::vector<StackFrame>& frames)
{
    std::string summary = "Excepción no controlada tipo=" + std::string(exception_name);
    if (!frames.empty()) {
        const std::size_t count = std::min<std::size_t>(frames.size(), 5);
        std::string route;
        // Walks backwards over at most the five innermost frames, so the route reads from caller
        // to callee: frames a, b, c give "c > b > a".
        for (std::size_t i = count; i-- > 0;) {
            if (!route.empty()) {
                route += " > ";
            }
            route += format_frame(frames[i]);
        }
        summary += "; ruta=" + route;
    }
    // Cuts by code points rather than bytes, so a multi-byte character such as the "ó" above is
    // not split.
    return domain::cut_code_points(summary, 500);
}

std::string all_thread_summary(const std::vector<ThreadStackSummary>& threads)
{
    std::string summary;
    for (const auto& thread : threads) {
        std::string name;
        // Keeps only ASCII letters, digits, "_" and "-", so a name cannot contain the separators
        // used below: "Qt worker #1" becomes "Qtworker1". Names end after 32 characters, and an
        // empty one becomes "thread".
        for (const char c : thread.name) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
                name += c;
            }
        }
        name = name.substr(0, 32);
        if (name.empty()) {
            name = "thread";
        }
        const std::size_t count = std::min<std::size_t>(thread.frames.size(), 3);
        std::string route;
        // Up to three innermost frames, outermost first: a thread "worker" with frames a, b, c, d
        // gives "worker[c>b>a]".
        for (std::size_t i = count; i-- > 0;) {
            if (!route.empty()) {
                route += ">";
            }
            route += format_frame(thread.frames[i]);
        }
        if (!summary.empty()) {
            summary += " | ";
        }
        summary += name + "[" + route + "]";
    }
    return domain::cut_code_points(summary, 320);
}

} // namespace velmora::diagnostics
