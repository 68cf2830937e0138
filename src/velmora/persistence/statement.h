#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/bytes.h"
#include "velmora/domain/date_time.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::persistence {

class Connection;

namespace detail {
class StatementCache;
} // namespace detail

inline constexpr const char* kDateOutsideCalendarMessage = "La fecha está fuera del calendario admitido (años 1 a 9999)";

/// "?, ?, ?": one placeholder per value of an IN list (empty text for none). Values are then bound one by one.
std::string placeholders(std::size_t count);

/// A prepared SQL statement of one connection. Every value reaches SQLite as a bound parameter. A statement that came
/// from its connection's cache goes back to it on destruction, reset and with its bindings cleared.
/// Dates bind as "YYYY-MM-DD", date-times as the storage text (outside years 1 to 9999: domain::ValueError), booleans as 0/1, std::nullopt/nullptr as NULL.
/// Failures throw the database error types with SQLite's own message.
class Statement
{
public:
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds; indexes start at 1.
    template <std::integral T>
    Statement& bind(int index, T value)
    {
        return bind_int64(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value)
    {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const char* value);
    Statement& bind(int index, const domain::Bytes& value);
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, const domain::LocalDate& value);
    Statement& bind(int index, const domain::LocalDateTime& value);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value)
    {
        if (value) {
            return bind(index, *value);
        }
        return bind_null(index);
    }
    Statement& bind_int64(int index, std::int64_t value);
    Statement& bind_null(int index);

    /// Binds the arguments to parameters 1..n in order.
    template <class... Args>
    Statement& bind_all(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }
    /// Binds each value to consecutive parameters starting at `first_index`; returns the next free index.
    template <class T>
    int bind_values(int first_index, const std::vector<T>& values)
    {
        for (const auto& value : values) {
            bind(first_index++, value);
        }
        return first_index;
    }

    /// Advances to the next row: true while a row is available, false when the statement is done.
    bool step();
    /// Runs the statement to its end and returns the number of rows it changed.
    int execute();
    /// Makes the statement runnable again; bindings are kept unless `clear_bindings`.
    void reset(bool clear_bindings = false);

    int column_count() const;
    std::string column_name(int index) const;
    // Columns of the current row; indexes start at 0.
    bool is_null(int index) const;
    std::int64_t column_int64(int index) const;
    int column_int(int index) const;
    bool column_bool(int index) const;
    double column_double(int index) const;
    std::string column_text(int index) const;
    /// The column's text without a copy (empty for NULL); valid until the next step, reset or read of this column
    /// as another type.
    std::string_view column_text_view(int index) const;
    domain::Bytes column_blob(int index) const;
    /// Stored date text; throws domain::ValueError when the text is no date.
    domain::LocalDate column_date(int index) const;
    /// Stored date-time text (lenient); throws domain::ValueError when the text is no date-time.
    domain::LocalDateTime column_date_time(int index) const;
    std::optional<std::int64_t> column_optional_int64(int index) const;
    std::optional<int> column_optional_int(int index) const;
    std::optional<bool> column_optional_bool(int index) const;
    std::optional<double> column_optional_double(int index) const;
    std::optional<std::string> column_optional_text(int index) const;
    std::optional<domain::LocalDate> column_optional_date(int index) const;
    std::optional<domain::LocalDateTime> column_optional_date_time(int index) const;

    /// The SQL text as prepared (no bound values).
    std::string sql() const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<detail::StatementCache> cache = nullptr);
    void check_bind(int rc) const;
    void finish() noexcept;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::shared_ptr<detail::StatementCache> m_cache;
};

} // namespace velmora::persistence
