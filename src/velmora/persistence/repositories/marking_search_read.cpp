#include "velmora/persistence/repositories/marking_search_read.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/text.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"
#include "velmora/persistence/repositories/raw_event_search.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

namespace {

constexpr std::string_view kMatchingEmployees =
    "SELECT id FROM employees WHERE attendance_normalize(full_name) LIKE ?1 OR attendance_normalize(employee_id) "
    "LIKE ?1";
constexpr std::string_view kMatchingUsers = "SELECT id FROM users WHERE attendance_normalize(full_name) LIKE ?1";

// A column's search text (attendance_normalize) LIKE ?1, the pattern. Printable ASCII without leading, trailing or
// doubled blanks normalises to its own lower case, which LIKE does not tell apart, so only other texts go through the
// full normalisation.
std::string column_matches(std::string_view column)
{
    const std::string x(column);
    return "(CASE WHEN " + x + " NOT GLOB '*[^ -~]*' AND " + x + " NOT GLOB ' *' AND " + x +
           " NOT GLOB '* ' AND instr(" + x + ", '  ') = 0 THEN " + x + " LIKE ?1 ELSE attendance_normalize(" + x +
           ") LIKE ?1 END)";
}

// The marking's own texts: observation, type, method and stored time.
std::string own_texts_match()
{
    return "(" + column_matches("r.observation") + " OR " + column_matches("r.event_type") + " OR " +
           column_matches("r.method") + " OR " + column_matches("r.event_time") + ")";
}

// Whether one marking whose employee exists matches, 1 or 0, each test tried only while none before it matched:
// its employee, its registering user (`users_match`: some user's name matches, else that test is left out), then its
// own texts.
std::string marking_matches(bool users_match)
{
    std::string sql = "CASE WHEN r.employee_id IN (" + std::string(kMatchingEmployees) + ") THEN 1";
    if (users_match) {
        sql += " WHEN r.registered_by IN (" + std::string(kMatchingUsers) + ") THEN 1";
    }
    for (const char* column : {"r.observation", "r.event_type", "r.method", "r.event_time"}) {
        sql += " WHEN " + column_matches(column) + " THEN 1";
    }
    return sql + " ELSE 0 END";
}

// The ids of the markings a search matches, for a search the trigram index ?2 narrows (when `indexed`) or one with
// few matches: employees and users are few, so they are matched first and their markings taken through the
// indexes; a marking's own texts are matched among the candidates of the trigram index.
std::string matching_ids_sql(bool users_match, bool indexed)
{
    std::string sql = "SELECT r.id FROM raw_events r WHERE r.employee_id IN (" + std::string(kMatchingEmployees) + ")";
    if (users_match) {
        sql += " UNION SELECT r.id FROM raw_events r JOIN employees e ON e.id = r.employee_id WHERE r.registered_by "
               "IN (" +
               std::string(kMatchingUsers) + ")";
    }
    sql += " UNION SELECT r.id FROM raw_events r JOIN employees e ON e.id = r.employee_id WHERE ";
    if (indexed) {
        sql += "r.id IN (SELECT rowid FROM raw_event_search WHERE raw_event_search MATCH ?2) AND ";
    }
    return sql + own_texts_match();
}

bool some_user_matches(Session& session, const std::string& pattern)
{
    auto users = session.query("SELECT EXISTS (" + std::string(kMatchingUsers) + ")", pattern);
    users.step();
    return users.column_int64(0) != 0;
}

std::optional<std::string> trigram_query(const std::string& pattern)
{
    std::string query = marking_search_query(pattern);
    return query.empty() ? std::nullopt : std::optional<std::string>(std::move(query));
}

// The most index terms a short search asks for at once; a piece that begins more is common enough for the walk.
constexpr std::size_t kMostShortSearchTerms = 2048;

// The most index entries a short search's terms may hold for the indexes to serve it once the walk found too few
// matches.
constexpr std::int64_t kLateShortSearchEntries = 262144;

// A short search's piece as the index holds it: the index folds the case of every character with FTS5's own
// tables, which agree with the search's normalisation on ASCII only, so the piece is folded by the same tokenizer,
// as the one trigram of the piece padded to three characters. Per connection, outside the file.
std::string indexed_piece(Session& session, const std::string& piece)
{
    session.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.raw_event_search_fold USING fts5(piece, "
                    "tokenize='trigram', detail=none)");
    session.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.raw_event_search_fold_terms USING fts5vocab(temp, "
                    "raw_event_search_fold, row)");
    session.execute("DELETE FROM temp.raw_event_search_fold");
    const std::size_t characters = domain::code_point_length(piece);
    session.execute("INSERT INTO temp.raw_event_search_fold (piece) VALUES (?1)",
                    piece + std::string(3 - characters, kMarkingSearchPad));
    auto term = session.query("SELECT term FROM temp.raw_event_search_fold_terms");
    return term.step() ? domain::cut_code_points(term.column_text(0), characters) : piece;
}

// The index query of a search of one or two characters: any index term that begins with its piece (each value is
// padded, so every piece of a value begins one of its terms), read from FTS5's vocabulary of the index in the
// terms' order. Reading the vocabulary reads each term's entries, so it stops, and gives none, once the terms hold
// `most_entries` entries: the search is then broad.
std::optional<std::string> short_search_query(Session& session, const std::string& pattern, std::int64_t most_entries)
{
    const std::string written = marking_search_short_piece(pattern);
    // While the index is built again it lacks markings: the search reads the markings themselves.
    if (written.empty() || marking_search_rebuilding(session.connection())) {
        return std::nullopt;
    }
    const std::string piece = indexed_piece(session, written);
    // Per connection, outside the file; it reads the index as it stands at each query.
    session.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.raw_event_search_terms USING fts5vocab(main, "
                    "raw_event_search, row)");
    std::string after = piece;
    after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1U);
    auto terms =
        session.query("SELECT term, doc FROM temp.raw_event_search_terms WHERE term >= ?1 AND term < ?2", piece, after);
    std::vector<std::string> found;
    std::int64_t entries = 0;
    while (terms.step()) {
        entries += terms.column_int64(1);
        found.push_back(terms.column_text(0));
        if (entries >= most_entries || found.size() > kMostShortSearchTerms) {
            return std::nullopt;
        }
    }
    return marking_search_any_term_query(found);
}

// The index query of a search: its trigrams, or for a short search the terms its piece begins while they hold fewer
// than `most_entries` entries.
std::optional<std::string> index_query_of(Session& session, const std::string& pattern, std::int64_t most_entries)
{
    std::optional<std::string> query = trigram_query(pattern);
    if (query && marking_search_rebuilding(session.connection())) {
        return std::nullopt;
    }
    return query ? query : short_search_query(session, pattern, most_entries);
}

// Walks the markings newest first (the time index, then the id) and marks each row that matches: the rows come in
// the list's own order, so a page is complete as soon as enough matches were seen.
class OrderedWalk
{
public:
    OrderedWalk(Session& session, const std::string& pattern, bool users_match, const MarkingWalkLimits& limits)
        : m_session(session)
        , m_pattern(pattern)
        , m_limits(limits)
    {
        const std::string head = "SELECT r.id, r.event_time, " + marking_matches(users_match) +
                                 " FROM raw_events r CROSS JOIN employees e ON e.id = r.employee_id ";
        const std::string tail = "ORDER BY r.event_time DESC, r.id DESC LIMIT ?2";
        const std::string after_cursor = "r.event_time <= ?3 AND (r.event_time < ?3 OR r.id < ?4) ";
        m_first_sql = head + tail;
        m_next_sql = head + "WHERE " + after_cursor + tail;
        const std::string rest = "SELECT r.id FROM raw_events r CROSS JOIN employees e ON e.id = r.employee_id WHERE " +
                                 marking_matches(users_match) + " = 1 ";
        m_rest_first_sql = rest + tail;
        m_rest_sql = rest + "AND " + after_cursor + tail;
    }

    bool exhausted() const
    {
        return m_exhausted;
    }

    std::int64_t examined() const
    {
        return m_examined;
    }

    /// Reads on to the end with the match in the statement itself, for a search the indexes cannot narrow; `on_match`
    /// as for `read_chunk`, and at most `wanted` matches are read.
    template <typename OnMatch>
    void read_rest(std::int64_t wanted, OnMatch&& on_match)
    {
        auto rest = m_cursor_time ? m_session.query(m_rest_sql, m_pattern, wanted, *m_cursor_time, m_cursor_id)
                                  : m_session.query(m_rest_first_sql, m_pattern, wanted);
        std::int64_t read = 0;
        while (rest.step()) {
            ++read;
            if (!on_match(rest.column_int64(0))) {
                return;
            }
        }
        m_exhausted = read < wanted;
    }

    /// Reads the next chunk; `on_match` gets the id of each matching marking in order and returns false to stop.
    template <typename OnMatch>
    bool read_chunk(OnMatch&& on_match)
    {
        // The first chunk is small: a broad search fills its page at once.
        const int rows = std::max(1, m_examined == 0 ? m_limits.first_chunk_rows : m_limits.chunk_rows);
        auto chunk = m_cursor_time ? m_session.query(m_next_sql, m_pattern, rows, *m_cursor_time, m_cursor_id)
                                   : m_session.query(m_first_sql, m_pattern, rows);
        int read = 0;
        while (chunk.step()) {
            ++read;
            ++m_examined;
            m_cursor_id = chunk.column_int64(0);
            m_cursor_time = chunk.column_text(1);
            if (chunk.column_int64(2) != 0 && !on_match(m_cursor_id)) {
                return false;
            }
        }
        m_exhausted = read < rows;
        return !m_exhausted;
    }

private:
    Session& m_session;
    const std::string& m_pattern;
    const MarkingWalkLimits& m_limits;
    std::string m_first_sql;
    std::string m_next_sql;
    std::string m_rest_first_sql;
    std::string m_rest_sql;
    std::optional<std::string> m_cursor_time;
    std::int64_t m_cursor_id = 0;
    std::int64_t m_examined = 0;
    bool m_exhausted = false;
};

// Every match through the indexes, read once in the list's order: its count is the total, and the page is cut from it.
MarkingSearchPage indexed_page(Session& session,
                               const PageWindow& window,
                               const std::string& pattern,
                               bool users_match,
                               const std::string& index_query)
{
    MarkingSearchPage result;
    auto ids = session.query("SELECT r.id FROM raw_events r WHERE r.id IN (" + matching_ids_sql(users_match, true) +
                                 ") ORDER BY r.event_time DESC, r.id DESC",
                             pattern,
                             index_query);
    while (ids.step()) {
        if (result.total >= window.offset && result.total < window.offset + window.limit) {
            result.rows.push_back(ids.column_int64(0));
        }
        ++result.total;
    }
    return result;
}

// Up to `most` markings registered by a user whose name the pattern matches, counted through the index of who
// registered each marking.
std::int64_t markings_of_matching_users(Session& session, const std::string& pattern, std::int64_t most)
{
    auto registered = session.query("SELECT count(*) FROM (SELECT 1 FROM raw_events r WHERE r.registered_by IN (" +
                                        std::string(kMatchingUsers) + ") LIMIT ?2)",
                                    pattern,
                                    most);
    registered.step();
    return registered.column_int64(0);
}

// Whether the indexes find every match for less than the ordered walk: the search has an index query, and its
// matching employees' markings (estimated from their share of the employees), the markings of its matching users
// and the trigram index's candidates (both counted up to the limit) stay under `sparse_matches`.
bool sparse_through_indexes(Session& session,
                            const std::string& pattern,
                            bool users_match,
                            const std::optional<std::string>& index_query,
                            std::int64_t sparse_matches)
{
    if (!index_query) {
        return false;
    }
    auto shares = session.query("SELECT (SELECT count(*) FROM (" + std::string(kMatchingEmployees) +
                                    ")), (SELECT count(*) FROM employees), (SELECT max(id) FROM raw_events)",
                                pattern);
    shares.step();
    const std::int64_t matching = shares.column_int64(0);
    const std::int64_t employees = std::max<std::int64_t>(1, shares.column_int64(1));
    const std::int64_t markings = shares.column_int64(2);
    const std::int64_t of_people = (matching == 0 ? 0 : std::max<std::int64_t>(1, markings / employees) * matching) +
                                   (users_match ? markings_of_matching_users(session, pattern, sparse_matches) : 0);
    if (of_people >= sparse_matches) {
        return false;
    }
    auto candidates = session.query("SELECT count(*) FROM (SELECT rowid FROM raw_event_search WHERE raw_event_search "
                                    "MATCH ?1 LIMIT ?2)",
                                    *index_query,
                                    sparse_matches);
    candidates.step();
    return of_people + candidates.column_int64(0) < sparse_matches;
}

} // namespace

MarkingSearchPage search_marking_page(Session& session,
                                      const PageWindow& window,
                                      const std::string& pattern,
                                      const MarkingWalkLimits& limits)
{
    const bool users_match = some_user_matches(session, pattern);
    const std::optional<std::string> index_query = index_query_of(session, pattern, limits.sparse_matches);
    if (sparse_through_indexes(session, pattern, users_match, index_query, limits.sparse_matches)) {
        return indexed_page(session, window, pattern, users_match, *index_query);
    }
    // One match past the page tells whether a later page exists.
    const std::int64_t wanted = window.offset + window.limit + 1;
    const std::int64_t budget = std::max(limits.floor_rows, limits.rows_per_match * wanted);

    MarkingSearchPage result;
    std::int64_t matched = 0;
    const auto take = [&](std::int64_t id) {
        if (matched >= window.offset && matched < window.offset + window.limit) {
            result.rows.push_back(id);
        }
        ++matched;
        return matched < wanted;
    };
    OrderedWalk walk(session, pattern, users_match, limits);
    while (walk.read_chunk(take)) {
        // Sparse matches: the indexes find them all for less than the rest of the walk, when the search has a
        // trigram for them. Without one, only reading on finds them.
        if (walk.examined() >= budget) {
            if (index_query) {
                return indexed_page(session, window, pattern, users_match, *index_query);
            }
            // A short search whose terms looked too many for the indexes at first: they still read fewer rows than
            // the rest of the walk while their entries stay well under the markings on file.
            if (const auto late = short_search_query(session, pattern, kLateShortSearchEntries)) {
                return indexed_page(session, window, pattern, users_match, *late);
            }
            walk.read_rest(wanted - matched, take);
            break;
        }
    }
    result.total = matched;
    result.total_exact = walk.exhausted();
    return result;
}

std::int64_t count_marking_matches(Session& session, const std::string& pattern)
{
    const bool users_match = some_user_matches(session, pattern);
    const std::optional<std::string> index_query = index_query_of(session, pattern, kLateShortSearchEntries);
    const std::string employees(kMatchingEmployees);
    const std::string own = own_texts_match();

    // Three parts that no marking is in twice: a matching employee's markings (through the employee index), the
    // others' markings whose own texts match (among the trigram index's candidates when there is a trigram), and the
    // others' markings only their registering user's name matches.
    auto of_employees =
        session.query("SELECT count(*) FROM raw_events r WHERE r.employee_id IN (" + employees + ")", pattern);
    of_employees.step();
    std::int64_t total = of_employees.column_int64(0);

    const std::string others = "SELECT count(*) FROM raw_events r CROSS JOIN employees e ON e.id = r.employee_id WHERE "
                               "r.employee_id NOT IN (" +
                               employees + ") AND ";
    auto of_texts = index_query
                        ? session.query(others +
                                            "r.id IN (SELECT rowid FROM raw_event_search WHERE raw_event_search "
                                            "MATCH ?2) AND " +
                                            own,
                                        pattern,
                                        *index_query)
                        : session.query(others + own, pattern);
    of_texts.step();
    total += of_texts.column_int64(0);

    if (users_match) {
        auto of_users = session.query(others + "r.registered_by IN (" + std::string(kMatchingUsers) +
                                          ") AND NOT coalesce(" + own + ", 0)",
                                      pattern);
        of_users.step();
        total += of_users.column_int64(0);
    }
    return total;
}

} // namespace velmora::persistence
