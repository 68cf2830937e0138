#include "velmora/persistence/statement_cache.h"

#include <array>
#include <cctype>

#include <sqlite3.h>

namespace velmora::persistence::detail {

namespace {

bool starts_with_word(std::string_view text, std::string_view word)
{
    if (text.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    return text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

} // namespace

StatementCache::~StatementCache()
{
    close();
}

sqlite3_stmt* StatementCache::take(std::string_view sql)
{
    if (m_closed || m_idle_count == 0) {
        return nullptr;
    }
    const auto found = m_entries.find(sql);
    if (found == m_entries.end() || found->second.lent) {
        return nullptr;
    }
    found->second.lent = true;
    --m_idle_count;
    return found->second.stmt;
}

bool StatementCache::cacheable(std::string_view sql, sqlite3_stmt* stmt)
{
    std::size_t first = 0;
    while (first < sql.size() && std::isspace(static_cast<unsigned char>(sql[first]))) {
        ++first;
    }
    const std::string_view text = sql.substr(first);
    // Savepoints too: a batch opens, releases and undoes one per unit of work under a few recurring names.
    static constexpr std::array<std::string_view, 9> kDataWords = {
        "SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "REPLACE", "SAVEPOINT", "RELEASE", "ROLLBACK"};
    bool data = false;
    for (const auto word : kDataWords) {
        data = data || starts_with_word(text, word);
    }
    const char* kept = sqlite3_sql(stmt);
    return data && kept != nullptr && std::string_view(kept) == sql;
}

void StatementCache::give_back(sqlite3_stmt* stmt) noexcept
{
    // A statement left mid-result would keep its read snapshot open; the next borrower must bind from scratch.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const char* sql = sqlite3_sql(stmt);
    if (m_closed || sql == nullptr) {
        sqlite3_finalize(stmt);
        return;
    }
    const std::string_view text(sql);
    if (const auto found = m_entries.find(text); found != m_entries.end()) {
        // Another statement of this text is kept (idle or lent): this one is the spare.
        if (found->second.stmt != stmt) {
            sqlite3_finalize(stmt);
            return;
        }
        found->second.lent = false;
        found->second.last_use = ++m_uses;
        ++m_idle_count;
        return;
    }
    try {
        if (m_entries.size() >= kCapacity) {
            auto oldest = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (!it->second.lent && (oldest == m_entries.end() || it->second.last_use < oldest->second.last_use)) {
                    oldest = it;
                }
            }
            if (oldest == m_entries.end()) {
                // Every kept statement is lent: nothing to make room with.
                sqlite3_finalize(stmt);
                return;
            }
            sqlite3_finalize(oldest->second.stmt);
            m_entries.erase(oldest);
            --m_idle_count;
        }
        m_entries.emplace(std::string(text), Entry{stmt, ++m_uses, false});
        ++m_idle_count;
    } catch (...) {
        sqlite3_finalize(stmt);
    }
}

void StatementCache::close() noexcept
{
    m_closed = true;
    // Lent statements are finalised when they come back.
    for (auto& [sql, entry] : m_entries) {
        if (!entry.lent) {
            sqlite3_finalize(entry.stmt);
        }
    }
    m_entries.clear();
    m_idle_count = 0;
}

} // namespace velmora::persistence::detail
