#include "velmora/persistence/statement.h"

#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/number_text.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/sqlite_errors.h"
#include "velmora/persistence/statement_cache.h"

namespace velmora::persistence {

std::string placeholders(std::size_t count)
{
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text;
}

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<detail::StatementCache> cache)
    : m_db(db)
    , m_stmt(stmt)
    , m_cache(std::move(cache))
{}

Statement::~Statement()
{
    finish();
}

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_cache(std::move(other.m_cache))
{}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        finish();
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

void Statement::finish() noexcept
{
    if (m_stmt == nullptr) {
        return;
    }
    if (m_cache) {
        m_cache->give_back(m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
    m_stmt = nullptr;
    m_cache.reset();
}

void Statement::check_bind(int rc) const
{
    if (rc != SQLITE_OK) {
        detail::throw_sqlite_error(m_db, rc);
    }
}

Statement& Statement::bind_int64(int index, std::int64_t value)
{
    check_bind(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement& Statement::bind_null(int index)
{
    check_bind(sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    check_bind(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    // Malformed UTF-8 or a NUL would be stored but later break JSON writers, exports and SQL text functions (which
    // stop at a NUL), so no text gets in that way; blobs have their own bind.
    domain::require_clean_text(value);
    // A null data pointer would bind NULL; an empty text must stay an empty text.
    const char* data = value.data() != nullptr ? value.data() : "";
    check_bind(sqlite3_bind_text64(m_stmt, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const char* value)
{
    if (value == nullptr) {
        return bind_null(index);
    }
    return bind(index, std::string_view(value));
}

Statement& Statement::bind(int index, const domain::Bytes& value)
{
    // A zero-length blob must stay a blob, not turn into NULL through a null data pointer.
    check_bind(sqlite3_bind_blob64(
        m_stmt, index, value.empty() ? "" : static_cast<const void*>(value.data()), value.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t)
{
    return bind_null(index);
}

Statement& Statement::bind(int index, std::nullopt_t)
{
    return bind_null(index);
}

// A date outside the calendar would be stored as text that no reader accepts back, so one such row would break
// every list that holds it: refused before it reaches the database.
Statement& Statement::bind(int index, const domain::LocalDate& value)
{
    if (!domain::in_calendar(value)) {
        throw domain::ValueError(kDateOutsideCalendarMessage);
    }
    return bind(index, std::string_view(domain::format_date(value)));
}

Statement& Statement::bind(int index, const domain::LocalDateTime& value)
{
    if (!domain::in_calendar(value)) {
        throw domain::ValueError(kDateOutsideCalendarMessage);
    }
    // The storage text of a calendar date-time is digits and separators, clean by construction: it skips the text
    // check, and is formatted into the thread's one buffer instead of a new text per value (SQLite copies it).
    thread_local std::string text;
    text.clear();
    domain::append_storage(text, value);
    check_bind(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // Read the message before reset can replace it.
    const std::string message = sqlite3_errmsg(m_db);
    sqlite3_reset(m_stmt);
    detail::throw_sqlite_error(rc, message);
}

int Statement::execute()
{
    while (step()) {
    }
    return sqlite3_changes(m_db);
}

void Statement::reset(bool clear_bindings)
{
    sqlite3_reset(m_stmt);
    if (clear_bindings) {
        sqlite3_clear_bindings(m_stmt);
    }
}

int Statement::column_count() const
{
    return sqlite3_column_count(m_stmt);
}

std::string Statement::column_name(int index) const
{
    const char* name = sqlite3_column_name(m_stmt, index);
    return name != nullptr ? name : "";
}

bool Statement::is_null(int index) const
{
    return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
}

std::int64_t Statement::column_int64(int index) const
{
    return sqlite3_column_int64(m_stmt, index);
}

int Statement::column_int(int index) const
{
    const std::int64_t value = column_int64(index);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw domain::ValueError("El valor de la columna " + column_name(index) + " no cabe en un entero");
    }
    return static_cast<int>(value);
}

bool Statement::column_bool(int index) const
{
    return column_int64(index) != 0;
}

double Statement::column_double(int index) const
{
    return sqlite3_column_double(m_stmt, index);
}

std::string Statement::column_text(int index) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    const int size = sqlite3_column_bytes(m_stmt, index);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

domain::Bytes Statement::column_blob(int index) const
{
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, index));
    const int size = sqlite3_column_bytes(m_stmt, index);
    return data != nullptr ? domain::Bytes(data, data + size) : domain::Bytes();
}

namespace {

/// The column's text where SQLite keeps it, valid until the statement steps again: dates and times are parsed from
/// it without a string of their own (a read of many rows parses tens of thousands).
std::string_view text_view(sqlite3_stmt* statement, int index)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    return text != nullptr ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

} // namespace

std::string_view Statement::column_text_view(int index) const
{
    return text_view(m_stmt, index);
}

domain::LocalDate Statement::column_date(int index) const
{
    const std::string_view text = text_view(m_stmt, index);
    // DATE columns written by older versions may carry a time part; the date is what counts.
    if (auto date = domain::parse_date(text)) {
        return *date;
    }
    if (auto date_time = domain::parse_date_time(text)) {
        return date_time->date;
    }
    throw domain::ValueError("La columna " + column_name(index) +
                             " no contiene una fecha valida: " + std::string(text));
}

namespace {

domain::LocalDateTime date_time_of(const Statement& statement, int index, std::string_view text)
{
    if (auto value = domain::parse_date_time(text)) {
        return *value;
    }
    throw domain::ValueError("La columna " + statement.column_name(index) + " no contiene una fecha y hora valida: " +
                             std::string(text));
}

} // namespace

domain::LocalDateTime Statement::column_date_time(int index) const
{
    return date_time_of(*this, index, text_view(m_stmt, index));
}

namespace {

template <class T, class Getter>
std::optional<T> optional_column(const Statement& statement, int index, Getter getter)
{
    if (statement.is_null(index)) {
        return std::nullopt;
    }
    return (statement.*getter)(index);
}

} // namespace

std::optional<std::int64_t> Statement::column_optional_int64(int index) const
{
    return optional_column<std::int64_t>(*this, index, &Statement::column_int64);
}

std::optional<int> Statement::column_optional_int(int index) const
{
    return optional_column<int>(*this, index, &Statement::column_int);
}

std::optional<bool> Statement::column_optional_bool(int index) const
{
    return optional_column<bool>(*this, index, &Statement::column_bool);
}

std::optional<double> Statement::column_optional_double(int index) const
{
    return optional_column<double>(*this, index, &Statement::column_double);
}

std::optional<std::string> Statement::column_optional_text(int index) const
{
    return optional_column<std::string>(*this, index, &Statement::column_text);
}

std::optional<domain::LocalDate> Statement::column_optional_date(int index) const
{
    return optional_column<domain::LocalDate>(*this, index, &Statement::column_date);
}

std::optional<domain::LocalDateTime> Statement::column_optional_date_time(int index) const
{
    // A NULL column has no text: a stored time (the usual case) takes two questions to SQLite instead of three, a
    // NULL one two as before.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (text == nullptr && is_null(index)) {
        return std::nullopt;
    }
    const std::size_t size = text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)) : 0;
    return date_time_of(*this, index, std::string_view(text != nullptr ? text : "", size));
}

std::string Statement::sql() const
{
    const char* text = sqlite3_sql(m_stmt);
    return text != nullptr ? text : "";
}

} // namespace velmora::persistence
