#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace velmora::persistence::detail {

/// The compiled statements of one connection that are not in use, by SQL text. Compiling is most of the cost of a
/// short query, and repositories run the same few texts again and again. Belongs to one connection and, like it, to
/// one thread at a time; statements still lent when the connection closes are finalised when they come back.
class StatementCache
{
public:
    static constexpr std::size_t kCapacity = 96;

    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    /// A cached statement of exactly this text, now lent to the caller, or null.
    sqlite3_stmt* take(std::string_view sql);
    /// Whether a statement compiled from `sql` may come back here: data statements and savepoints only, never schema
    /// changes, pragmas or BEGIN/COMMIT, and only when SQLite kept the whole text.
    static bool cacheable(std::string_view sql, sqlite3_stmt* stmt);
    /// Resets the statement and clears its bindings, then keeps it (the least recently used one makes room) or
    /// finalises it when the cache is closed or already holds one of that text.
    void give_back(sqlite3_stmt* stmt) noexcept;
    /// Finalises every idle statement; later returns are finalised at once.
    void close() noexcept;
    std::size_t size() const
    {
        return m_idle_count;
    }

private:
    // A lent statement keeps its entry, so taking it and giving it back neither copies nor allocates its text.
    struct Entry
    {
        sqlite3_stmt* stmt = nullptr;
        std::uint64_t last_use = 0;
        bool lent = false;
    };
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> m_entries;
    std::size_t m_idle_count = 0;
    std::uint64_t m_uses = 0;
    bool m_closed = false;
};

} // namespace velmora::persistence::detail
