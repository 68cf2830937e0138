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
    if (m_closed || m_idle.empty()) {
        return nullptr;
    }
    const auto found = m_idle.find(std::string(sql));
    if (found == m_idle.end()) {
        return nullptr;
    }
    sqlite3_stmt* stmt = found->second.stmt;
    m_idle.erase(found);
    return stmt;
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
    try {
        std::string key(sql);
        if (m_idle.contains(key)) {
            sqlite3_finalize(stmt);
            return;
        }
        if (m_idle.size() >= kCapacity) {
            auto oldest = m_idle.begin();
            for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
                if (it->second.last_use < oldest->second.last_use) {
                    oldest = it;
                }
            }
            sqlite3_finalize(oldest->second.stmt);
            m_idle.erase(oldest);
        }
        m_idle.emplace(std::move(key), Entry{stmt, ++m_uses});
    } catch (...) {
        sqlite3_finalize(stmt);
    }
}

void StatementCache::close() noexcept
{
    m_closed = true;
    for (auto& [sql, entry] : m_idle) {
        sqlite3_finalize(entry.stmt);
    }
    m_idle.clear();
}

} // namespace velmora::persistence::detail
