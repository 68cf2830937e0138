#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::diagnostics {

// The program's logging core: one process-wide root logger that fans records out to its handlers.
//
//     diagnostics::log_info("velmora.backup", "backup.created path=" + name);
//     diagnostics::log_error("velmora.link", "sync failed", {.technical_code = "LINK_SYNC_FAILED",
//                                                       .technical_summary = "Fallo la sincronizacion."});
//     diagnostics::Logger log{"velmora.kiosk"};
//     log.warning("camera not found");
//
// Every call is thread-safe and never throws. Messages are plain UTF-8; never put a secret, token, password or request
// body into one. A message may hold text from users or peers: it is written escaped, on one line, so that it can never
// pass for a record of its own. Records of level ERROR and above reach the technical diagnostics queue, which sends
// only the technical code and summary, never the message.

enum class LogLevel
{
    DEBUG = 10,
    INFO = 20,
    WARNING = 30,
    ERROR = 40,
    CRITICAL = 50,
};

/// "DEBUG", "INFO", "WARNING", "ERROR" or "CRITICAL".
const char* level_name(LogLevel level);

/// Optional extras of a record: an upper snake case code and a short Spanish summary without personal data.
struct LogExtras
{
    std::string technical_code;
    std::string technical_summary;
};

struct LogRecord
{
    std::string logger;
    LogLevel level = LogLevel::INFO;
    std::string message;
    std::string technical_code;
    std::string technical_summary;
    /// Lines the logging itself appends below the message (an exception's stack, the runtime context); the only text
    /// of a record whose line feeds are kept.
    std::string details;
    /// Source file stem, bare function name and line of the call.
    std::string module;
    std::string function;
    int line = 0;
    std::chrono::system_clock::time_point created;
};

/// `text` made safe for one log line: LF, CR, the other C0 controls and DEL are written as the escapes \n, \r and
/// \xNN, C1 controls and the Unicode line and paragraph separators as \u0085 and the like. Tabs stay (they cannot end
/// or overwrite a line) and so do backslashes, which keeps paths readable. With `keep_line_feeds` LF stays a line
/// break.
std::string escape_log_text(std::string_view text, bool keep_line_feeds = false);

/// "2026-03-10 08:15:02,125 | INFO | logger | message" in local time, with a trailing line feed; logger and message
/// escaped, the details (when any) on the lines below.
std::string format_log_line(const LogRecord& record);

/// A destination of records. Each handler serialises its own writes.
class LogHandler
{
public:
    virtual ~LogHandler() = default;
    /// Emits the record when its level reaches the handler's; a failure is reported on standard error only.
    void handle(const LogRecord& record);
    virtual void flush() {}
    virtual void close() {}
    void set_level(LogLevel level)
    {
        m_level = level;
    }
    LogLevel level() const
    {
        return m_level;
    }

protected:
    virtual void emit(const LogRecord& record) = 0;

private:
    LogLevel m_level = LogLevel::DEBUG;
};

/// Writes formatted lines to standard error.
class ConsoleHandler : public LogHandler
{
public:
    void flush() override;

protected:
    void emit(const LogRecord& record) override;

private:
    std::mutex m_mutex;
};

/// Appends formatted lines to a file; when a line would take the file past `max_bytes`, the file becomes backup ".1"
/// (older backups move up, the one past `backup_count` is deleted) and a new file is started. Several processes may
/// share the file: each line is written under an exclusive lock on the file's folder, the size is the file's own, and
/// a process whose file another one has rotated away opens the new one, so no line lands in a file being deleted.
class RotatingFileHandler : public LogHandler
{
public:
    /// Throws std::system_error when the file cannot be opened.
    RotatingFileHandler(std::filesystem::path path, std::size_t max_bytes, int backup_count);
    ~RotatingFileHandler() override;
    void flush() override;
    void close() override;
    const std::filesystem::path& path() const
    {
        return m_path;
    }

protected:
    void emit(const LogRecord& record) override;

private:
    void open_file();
    void roll_over();
    /// Opens the file again when another process has rotated it away since this one opened it.
    void follow_rotation();

    std::mutex m_mutex;
    std::filesystem::path m_path;
    std::size_t m_max_bytes;
    int m_backup_count;
    int m_fd = -1;
    /// The folder, held open for its lock.
    int m_folder_fd = -1;
};

// The root logger.
void add_root_handler(std::shared_ptr<LogHandler> handler);
void remove_root_handler(const std::shared_ptr<LogHandler>& handler);
/// Removes every handler and returns them (not closed).
std::vector<std::shared_ptr<LogHandler>> take_root_handlers();
std::vector<std::shared_ptr<LogHandler>> root_handlers();
void set_root_level(LogLevel level);
LogLevel root_level();
/// Whether a record of `level` would reach any handler now: lets a frequent caller skip forming a message nobody
/// reads. Reads one atomic; the answer may be stale by the time the record is logged, which only costs a message.
bool log_enabled(LogLevel level);

/// Fills the creation time and hands the record to every root handler.
void log_record(LogRecord record);

void log(LogLevel level,
         std::string_view logger,
         std::string_view message,
         const LogExtras& extras = {},
         const std::source_location& where = std::source_location::current());
/// Like log(), with `details` that the logging itself appends below the message (an exception's stack); not for text
/// from users or peers, which belongs in the message.
void log_with_details(LogLevel level,
                      std::string_view logger,
                      std::string_view message,
                      std::string_view details,
                      const LogExtras& extras = {},
                      const std::source_location& where = std::source_location::current());
void log_debug(std::string_view logger,
               std::string_view message,
               const LogExtras& extras = {},
               const std::source_location& where = std::source_location::current());
void log_info(std::string_view logger,
              std::string_view message,
              const LogExtras& extras = {},
              const std::source_location& where = std::source_location::current());
void log_warning(std::string_view logger,
                 std::string_view message,
                 const LogExtras& extras = {},
                 const std::source_location& where = std::source_location::current());
void log_error(std::string_view logger,
               std::string_view message,
               const LogExtras& extras = {},
               const std::source_location& where = std::source_location::current());
void log_critical(std::string_view logger,
                  std::string_view message,
                  const LogExtras& extras = {},
                  const std::source_location& where = std::source_location::current());

/// A named logger; cheap to copy.
class Logger
{
public:
    explicit Logger(std::string name);
    const std::string& name() const
    {
        return m_name;
    }
    void debug(std::string_view message,
               const LogExtras& extras = {},
               const std::source_location& where = std::source_location::current()) const;
    void info(std::string_view message,
              const LogExtras& extras = {},
              const std::source_location& where = std::source_location::current()) const;
    void warning(std::string_view message,
                 const LogExtras& extras = {},
                 const std::source_location& where = std::source_location::current()) const;
    void error(std::string_view message,
               const LogExtras& extras = {},
               const std::source_location& where = std::source_location::current()) const;
    void critical(std::string_view message,
                  const LogExtras& extras = {},
                  const std::source_location& where = std::source_location::current()) const;

private:
    std::string m_name;
};

/// "void ns::Cls::fn(int) const" gives "fn"; used for the function of a record.
std::string bare_function_name(std::string_view signature);

} // namespace velmora::diagnostics
