/*
 * Builds log records, turns them into escaped text lines and fans them out to the handlers of one
 * process-wide root. The convenience functions and Logger go through log and log_with_details,
 * which drops disabled levels early, to log_record, which copies the handler list under the root's
 * mutex and calls LogHandler::handle on each entry after releasing it. The handlers format with
 * format_log_line and write to standard error or to a rotating file. Changes to the root's level
 * or handler list also refresh an atomic threshold, so a disabled call costs one atomic read.
 */
#include "velmora/diagnostics/logging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::diagnostics {

namespace {

/// No level reaches this: the root has no handlers.
constexpr int kNothingEnabled = std::numeric_limits<int>::max();

struct RootLogger
{
    std::mutex mutex;
    std::vector<std::shared_ptr<LogHandler>> handlers;
    LogLevel level = LogLevel::WARNING;
    /// The lowest level a record may have to be handled, kept with `level` and `handlers` under the mutex; read
    /// without it by log_enabled.
    std::atomic<int> lowest_enabled{kNothingEnabled};

    // Call with the mutex held after changing `handlers` or `level`. With level INFO and one
    // handler the threshold is 20. Relaxed order is enough, because log_record checks both fields
    // again under the mutex.
    void update_lowest_enabled()
    {
        lowest_enabled.store(handlers.empty() ? kNothingEnabled : static_cast<int>(level), std::memory_order_relaxed);
    }
};

// The function-local static is initialised once, even when several threads log for the first time
// together.
RootLogger& root()
{
    // Never destroyed: threads may still log while static destructors run.
    static auto* instance = new RootLogger;
    return *instance;
}

// Drops the folders and the extension: "src/a/logging.cpp" gives "logging".
std::string module_of(const char* file)
{
    return std::filesystem::path(file).stem().string();
}

// Loops because write may take only part of the data; an interrupted call is repeated with the
// same rest. Other errors are thrown, and LogHandler::handle turns them into a note on standard
// error.
void write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "write");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Appends the prefix and exactly `digits` lowercase hex digits, highest first. Value 0x85 with
// four digits passes shifts 12, 8, 4 and 0 and gives "0085".
void append_hex_escape(std::string& out, const char* prefix, unsigned value, int digits)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += kHex[(value >> shift) & 0xFu];
    }
}

} // namespace

const char* level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::DEBUG:
        return "DEBUG";
    case LogLevel::INFO:
        return "INFO";
    case LogLevel::WARNING:
        return "WARNING";
    case LogLevel::ERROR:
        return "ERROR";
    case LogLevel::CRITICAL:
        return "CRITICAL";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "INFO";
}

std::string escape_log_text(std::string_view text, bool keep_line_feeds)
{
    // An index past the end reads as 0, which matches none of the continuation bytes tested below.
    // A sequence cut off at the end of the text is therefore copied as it stands, without reading
    // out of bounds.
    const auto byte_at = [text](std::size_t index) -> unsigned {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned byte = byte_at(i);
        if (byte == '\n') {
            out += keep_line_feeds ? "\n" : "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            append_hex_escape(out, "\\x", byte, 2);
        } else if (byte == 0xc2 && byte_at(i + 1) >= 0x80 && byte_at(i + 1) <= 0x9f) {
            // C1 controls in UTF-8; NEL (U+0085) ends a line for some viewers.
            append_hex_escape(out, "\\u", byte_at(i + 1), 4);
            i += 1;
        } else if (byte == 0xe2 && byte_at(i + 1) == 0x80 && (byte_at(i + 2) == 0xa8 || byte_at(i + 2) == 0xa9)) {
            // Bytes E2 80 A8 give 0x2000 + 0xA8 - 0x80 = 0x2028, and a last byte of A9 gives
            // 0x2029.
            append_hex_escape(out, "\\u", 0x2000u + byte_at(i + 2) - 0x80u, 4);
            i += 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string format_log_line(const LogRecord& record)
{
    using namespace std::chrono;
    const auto since_epoch = record.created.time_since_epoch();
    const auto whole = duration_cast<seconds>(since_epoch);
    auto millis = duration_cast<milliseconds>(since_epoch - whole).count();
    std::time_t seconds_value = static_cast<std::time_t>(whole.count());
    // duration_cast truncates towards zero, so a time before the epoch leaves negative
    // milliseconds. At -0.25 s the whole seconds are 0 and millis is -250; borrowing a second
    // gives second -1 and 750 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds_value;
    }
    // localtime_r fills this local struct, so threads formatting at the same time do not share the
    // static buffer of localtime.
    std::tm local{};
    ::localtime_r(&seconds_value, &local);
    char stamp[64];
    std::snprintf(stamp,
                  sizeof stamp,
                  "%04d-%02d-%02d %02d:%02d:%02d,%03d",
                  local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec,
                  static_cast<int>(millis));
    std::string line;
    line.reserve(record.message.size() + record.logger.size() + record.details.size() + 48);
    line += stamp;
    line += " | ";
    line += level_name(record.level);
    line += " | ";
    line += escape_log_text(record.logger);
    line += " | ";
    line += escape_log_text(record.message);
    std::string_view details = record.details;
    // Trailing line feeds would leave blank lines before the next record; details made only of
    // line feeds disappear altogether.
    while (!details.empty() && details.back() == '\n') {
        details.remove_suffix(1);
    }
    if (!details.empty()) {
        line += '\n';
        line += escape_log_text(details, true);
    }
    line += '\n';
    return line;
}

// The common gate in front of each handler's emit. Exceptions stop here, so one failing handler
// does not keep log_record from reaching the next.
void LogHandler::handle(const LogRecord& record)
{
    if (static_cast<int>(record.level) < static_cast<int>(level())) {
        return;
    }
    try {
        emit(record);
    } catch (const std::exception& error) {
        // Goes straight to standard error: logging the failure would lead back into the handler
        // that just failed.
        std::fprintf(stderr, "--- Logging error --- %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "--- Logging error ---\n");
    }
}

void ConsoleHandler::emit(const LogRecord& record)
{
    // Formatting happens before the lock is taken, so threads wait for each other only during the
    // write itself. Writing the whole line under one lock keeps this handler's lines from mixing.
    const std::string line = format_log_line(record);
    std::lock_guard lock(m_mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void ConsoleHandler::flush()
{
    std::lock_guard lock(m_mutex);
    std::fflush(stderr);
}

namespace {

// The lock serialises the writers of one log across processes; it goes with its holder however that ends.
class FolderLock
{
public:
    // Blocks until the lock is granted and tries again after a signal. A negative descriptor means
    // no lock is held, and the destructor then releases nothing.
    explicit FolderLock(int folder_fd)
        : m_fd(folder_fd)
    {
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Without the lock the line is still written; only rotation may then race.
                m_fd = -1;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
        }
    }
    // A copy would release the lock while the first holder still relied on it.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

} // namespace

RotatingFileHandler::RotatingFileHandler(std::filesystem::path path, std::size_t max_bytes, int backup_count)
    : m_path(std::move(path))
    , m_max_bytes(max_bytes)
    , m_backup_count(backup_count)
{
    // A bare file name has no parent path, so the current folder is opened for the lock instead.
    const std::filesystem::path folder = m_path.has_parent_path() ? m_path.parent_path() : ".";
    m_folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + folder.string());
    }
    open_file();
}

RotatingFileHandler::~RotatingFileHandler()
{
    close();
}

void RotatingFileHandler::open_file()
{
    // O_APPEND places each write at the current end of the file, even when another process has
    // written in between. O_CLOEXEC keeps the descriptor out of programs this process starts, and
    // a newly created file is accessible to its owner only.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + m_path.string());
    }
}

// Compares device and inode of the open descriptor with those of the file now at the path. A
// rename keeps the inode, so after a rotation elsewhere the two differ, or the path is missing.
// Call with the mutex and the folder lock held, so that no cooperating process can rotate between
// this check and the write.
void RotatingFileHandler::follow_rotation()
{
    struct stat open_info
    {
    };
    struct stat named_info
    {
    };
    if (::fstat(m_fd, &open_info) == 0 && ::stat(m_path.c_str(), &named_info) == 0 &&
        open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino) {
        return;
    }
    ::close(m_fd);
    // Cleared before open_file, which may throw; otherwise a later close would act on a descriptor
    // number that may by then belong to something else.
    m_fd = -1;
    open_file();
}

// Expects the mutex and the folder lock to be held. With three backups, ".3" is removed, ".2"
// becomes ".3", ".1" becomes ".2" and the live file becomes ".1".
void RotatingFileHandler::roll_over()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    auto backup = [this](int index) {
        return std::filesystem::path(m_path.string() + "." + std::to_string(index));
    };
    // File errors are tolerated during the shuffle: if the live file could not be moved, open_file
    // opens it again and lines go on being appended to it.
    std::error_code ignored;
    if (m_backup_count > 0) {
        std::filesystem::remove(backup(m_backup_count), ignored);
        // Runs from the highest number down so that each target name has just been vacated; going
        // upwards would overwrite a backup before it was moved.
        for (int index = m_backup_count - 1; index >= 1; --index) {
            if (std::filesystem::exists(backup(index), ignored)) {
                std::filesystem::rename(backup(index), backup(index + 1), ignored);
            }
        }
        std::filesystem::rename(m_path, backup(1), ignored);
    } else {
        // Without backups the old content is simply dropped.
        std::filesystem::remove(m_path, ignored);
    }
    open_file();
}

void RotatingFileHandler::emit(const LogRecord& record)
{
    const std::string line = format_log_line(record);
    // Needed besides the folder lock: threads of this process share m_folder_fd, and flock does
    // not exclude users of the same open descriptor.
    std::lock_guard lock(m_mutex);
    // After close the descriptor is -1 and the record is dropped, which covers a log_record call
    // still holding this handler in its copied list.
    if (m_fd < 0) {
        return;
    }
    const FolderLock folder_lock(m_folder_fd);
    // Must come before the size is read, so that the size belongs to the file now at the path.
    follow_rotation();
    struct stat info
    {
    };
    const std::size_t size = ::fstat(m_fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // With a limit of 100 and 90 bytes in the file, a line of 10 still fits and one of 11 rotates.
    // An empty file is not rotated, so a line longer than the limit is written whole. A limit of 0
    // turns rotation off.
    if (m_max_bytes > 0 && size > 0 && size + line.size() > m_max_bytes) {
        roll_over();
    }
    write_all(m_fd, line);
}

void RotatingFileHandler::flush()
{
    // emit hands its bytes to the kernel directly, so there is no buffer to empty here; the sync
    // only forces them to disk.
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        ::fdatasync(m_fd);
    }
}

// Can be called repeatedly, as the destructor does after an explicit close: both descriptors
// become -1 once closed.
void RotatingFileHandler::close()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_folder_fd >= 0) {
        ::close(m_folder_fd);
        m_folder_fd = -1;
    }
}

void add_root_handler(std::shared_ptr<LogHandler> handler)
{
    if (!handler) {
        return;
    }
    auto& logger = root();
    std::lock_guard lock(logger.mutex);
    // Compares pointers, so the same handler object is not listed twice and does not write each
    // line twice.
    if (std::find(logger.handlers.begin(), logger.handlers.end(), handler) == logger.handlers.end()) {
        logger.handlers.push_back(std::move(handler));
    }
    logger.update_lowest_enabled();
}

void remove_root_handler(const std::shared_ptr<LogHandler>& handler)
{
    auto& logger = root();
    std::lock_guard lock(logger.mutex);
    std::erase(logger.handlers, handler);
    logger.update_lowest_enabled();
}

std::vector<std::shared_ptr<LogHandler>> take_root_handlers()
{
    auto& logger = root();
    std::lock_guard lock(logger.mutex);
    // Leaves the root's list empty, so the refresh below makes log_enabled refuse every LogLevel
    // until a handler is added.
    auto handlers = std::exchange(logger.handlers, {});
    logger.update_lowest_enabled();
    return handlers;
}

// Returns a copy that can be walked without the lock; its shared pointers keep the handlers alive
// even if they are removed meanwhile.
std::vector<std::shared_ptr<LogHandler>> root_handlers()
{
    auto& logger = root();
    std::lock_guard lock(logger.mutex);
    return logger.handlers;
}

void set_root_level(LogLevel level)
{
    auto& logger = root();
    std::lock_guard lock(logger.mutex);
    logger.level = level;
    logger.update_lowest_enabled();
}

LogLevel root_level()
{
    auto& logger = root();
    std::lock_guard lock(logger.mutex);
    return logger.level;
}

bool log_enabled(LogLevel level)
{
    return static_cast<int>(level) >= root().lowest_enabled.load(std::memory_order_relaxed);
}

void log_record(LogRecord record)
{
    auto& logger = root();
    std::unique_lock lock(logger.mutex);
    // Decided again under the mutex: log_enabled reads its threshold without it, and a direct
    // caller may not have asked at all.
    if (static_cast<int>(record.level) < static_cast<int>(logger.level) || logger.handlers.empty()) {
        return;
    }
    // Emit outside the lock: a handler may log, and handlers serialise their own writes.
    const std::vector<std::shared_ptr<LogHandler>> handlers(logger.handlers);
    // The copied shared pointers keep each handler alive while it writes, even if another thread
    // removes it from the root now.
    lock.unlock();
    // A creation time at the epoch counts as unset; a time the caller filled in is kept.
    if (record.created.time_since_epoch().count() == 0) {
        record.created = std::chrono::system_clock::now();
    }
    for (const auto& handler : handlers) {
        handler->handle(record);
    }
}

void log(LogLevel level,
         std::string_view logger,
         std::string_view message,
         const LogExtras& extras,
         const std::source_location& where)
{
    // `where` is passed on explicitly at each step; left to its default, it would name this call
    // instead of the original caller.
    log_with_details(level, logger, message, {}, extras, where);
}

void log_with_details(LogLevel level,
                      std::string_view logger,
                      std::string_view message,
                      std::string_view details,
                      const LogExtras& extras,
                      const std::source_location& where)
{
    // A record below the root level is dropped by log_record anyway; building it first (copies, the module and
    // function names) cost as much as the short database reads whose debug lines it served.
    if (!log_enabled(level)) {
        return;
    }
    // Copying the strings can throw, for instance when memory runs out; such a failure costs the
    // record, not the caller.
    try {
        LogRecord record;
        record.logger = std::string(logger);
        record.level = level;
        record.message = std::string(message);
        record.details = std::string(details);
        record.technical_code = extras.technical_code;
        record.technical_summary = extras.technical_summary;
        record.module = module_of(where.file_name());
        record.function = bare_function_name(where.function_name());
        record.line = static_cast<int>(where.line());
        log_record(std::move(record));
    } catch (...) {
        std::fprintf(stderr, "--- Logging error ---\n");
    }
}

void log_debug(std::string_view logger,
               std::string_view message,
               const LogExtras& extras,
               const std::source_location& where)
{
    log(LogLevel::DEBUG, logger, message, extras, where);
}

void log_info(std::string_view logger,
              std::string_view message,
              const LogExtras& extras,
              const std::source_location& where)
{
    log(LogLevel::INFO, logger, message, extras, where);
}

void log_warning(std::string_view logger,
                 std::string_view message,
                 const LogExtras& extras,
                 const std::source_location& where)
{
    log(LogLevel::WARNING, logger, message, extras, where);
}

void log_error(std::string_view logger,
               std::string_view message,
               const LogExtras& extras,
               const std::source_location& where)
{
    log(LogLevel::ERROR, logger, message, extras, where);
}

void log_critical(std::string_view logger,
                  std::string_view message,
                  const LogExtras& extras,
                  const std::source_location& where)
{
    log(LogLevel::CRITICAL, logger, message, extras, where);
}

Logger::Logger(std::string name)
    : m_name(std::move(name))
{}

void Logger::debug(std::string_view message, const LogExtras& extras, const std::source_location& where) const
{
    log(LogLevel::DEBUG, m_name, message, extras, where);
}

void Logger::info(std::string_view message, const LogExtras& extras, const std::source_location& where) const
{
    log(LogLevel::INFO, m_name, message, extras, where);
}

void Logger::warning(std::string_view message, const LogExtras& extras, const std::source_location& where) const
{
    log(LogLevel::WARNING, m_name, message, extras, where);
}

void Logger::error(std::string_view message, const LogExtras& extras, const std::source_location& where) const
{
    log(LogLevel::ERROR, m_name, message, extras, where);
}

void Logger::critical(std::string_view message, const LogExtras& extras, const std::source_location& where) const
{
    log(LogLevel::CRITICAL, m_name, message, extras, where);
}

std::string bare_function_name(std::string_view signature)
{
    // First pass: the name ends at the first "(" outside angle brackets, so one inside template
    // arguments is not taken for the parameter list. Text without such a "(", like a plain type
    // name, is kept to its end.
    int depth = 0;
    std::size_t end = signature.size();
    for (std::size_t i = 0; i < signature.size(); ++i) {
        const char c = signature[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == '(' && depth == 0) {
            // The parentheses of "operator()" belong to the name: "Cls::operator()(int)" is cut to
            // "Cls::operator()".
            if (i >= 8 && signature.substr(i - 8, 8) == "operator" && i + 1 < signature.size() &&
                signature[i + 1] == ')') {
                end = i + 2;
            } else {
                end = i;
            }
            break;
        }
    }
    std::string_view name = signature.substr(0, end);
    // Second pass: `start` moves behind each space or "::" outside angle brackets. In "void
    // ns::Cls::fn" it goes to 5, 9 and then 14, which leaves "fn".
    depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth == 0 && c == ' ' && name.substr(i + 1, 8) != "operator") {
            start = i + 1;
        } else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            start = i + 2;
            ++i;
        }
    }
    return std::string(name.substr(start));
}

} // namespace velmora::diagnostics
