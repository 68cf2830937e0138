#include "velmora/persistence/repositories/raw_event_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "velmora/domain/text.h"

namespace velmora::persistence {

namespace {

bool continues_code_point(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// LIKE's wildcards end a literal run; so does NUL, which an FTS5 string cannot hold.
bool ends_run(char byte)
{
    return byte == '%' || byte == '_' || byte == '\0';
}

// The byte offsets where the code points of a text begin.
std::vector<std::size_t> code_point_starts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continues_code_point(text[i])) {
            starts.push_back(i);
        }
    }
    return starts;
}

void add_run_trigrams(std::string_view run, std::vector<std::string>& trigrams)
{
    const std::vector<std::size_t> starts = code_point_starts(run);
    for (std::size_t k = 0; k + 3 <= starts.size(); ++k) {
        const std::size_t end = k + 3 < starts.size() ? starts[k + 3] : run.size();
        std::string trigram(run.substr(starts[k], end - starts[k]));
        if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end()) {
            trigrams.push_back(std::move(trigram));
        }
    }
}

// FTS5's quoting of a string: in double quotes, each double quote doubled.
void append_quoted(std::string& query, std::string_view term)
{
    query += '"';
    for (const char byte : term) {
        query += byte;
        if (byte == '"') {
            query += '"';
        }
    }
    query += '"';
}

constexpr std::string_view kInsertColumns =
    "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) ";

} // namespace

// The search-normalised text of a column: printable ASCII without leading, trailing or doubled blanks normalises to
// its lower case, so only other texts pay for the full Unicode normalisation.
std::string marking_search_text(const std::string& column)
{
    return "CASE WHEN " + column + " NOT GLOB '*[^ -~]*' AND " + column + " NOT GLOB ' *' AND " + column +
           " NOT GLOB '* ' AND instr(" + column + ", '  ') = 0 THEN lower(" + column + ") ELSE attendance_normalize(" +
           column + ") END";
}

std::string marking_search_unpadded_values(std::string_view prefix)
{
    const std::string p(prefix);
    return marking_search_text(p + "observation") + ", " + marking_search_text(p + "event_type") + ", " +
           marking_search_text(p + "method") + ", " + marking_search_text(p + "event_time");
}

std::string marking_search_values(std::string_view prefix)
{
    // A missing value stays missing: NULL joined to the padding is NULL.
    const std::string p(prefix);
    const std::string pad = " || char(" + std::to_string(static_cast<int>(kMarkingSearchPad)) + ", " +
                            std::to_string(static_cast<int>(kMarkingSearchPad)) + ")";
    std::string values;
    for (const char* column : {"observation", "event_type", "method", "event_time"}) {
        values += (values.empty() ? "(" : ", (") + marking_search_text(p + column) + ")" + pad;
    }
    return values;
}

// Appended to one named string: GCC 12 reports a chain of temporaries built from a short constant as out of bounds.
std::string marking_search_fill_sql()
{
    std::string sql(kInsertColumns);
    sql += "SELECT id, ";
    sql += marking_search_values("");
    sql += " FROM raw_events ORDER BY id";
    return sql;
}

std::string marking_search_trigger_sql()
{
    std::string sql = "CREATE TRIGGER trg_raw_events_search_insert AFTER INSERT ON raw_events "
                      "WHEN NOT EXISTS (SELECT 1 FROM raw_event_search_hold) BEGIN ";
    sql += kInsertColumns;
    sql += "VALUES (new.id, ";
    sql += marking_search_values("new.");
    sql += "); END";
    return sql;
}

std::string marking_search_short_piece(std::string_view like_pattern)
{
    std::string_view longest;
    std::size_t longest_length = 0;
    std::size_t run_start = 0;
    for (std::size_t i = 0; i <= like_pattern.size(); ++i) {
        if (i == like_pattern.size() || ends_run(like_pattern[i])) {
            const std::string_view run = like_pattern.substr(run_start, i - run_start);
            const std::size_t length = code_point_starts(run).size();
            if (length >= 3) {
                return {};
            }
            if (length > longest_length) {
                longest = run;
                longest_length = length;
            }
            run_start = i + 1;
        }
    }
    return std::string(longest);
}

std::string marking_search_any_term_query(const std::vector<std::string>& terms)
{
    if (terms.empty()) {
        // A trigram index finds no text for a string under three characters.
        return "\"\"";
    }
    std::string query;
    for (const std::string& term : terms) {
        if (!query.empty()) {
            query += " OR ";
        }
        append_quoted(query, term);
    }
    return query;
}

std::string marking_search_tail_term(std::string_view text)
{
    const std::vector<std::size_t> starts = code_point_starts(text);
    if (starts.empty()) {
        return {};
    }
    const std::size_t from = starts.size() >= 2 ? starts[starts.size() - 2] : starts.back();
    std::string term = domain::to_lower_ascii(text.substr(from));
    term.append(starts.size() >= 2 ? 1 : 2, kMarkingSearchPad);
    return term;
}

std::string marking_search_query(std::string_view like_pattern)
{
    std::vector<std::string> trigrams;
    std::size_t run_start = 0;
    for (std::size_t i = 0; i <= like_pattern.size(); ++i) {
        if (i == like_pattern.size() || ends_run(like_pattern[i])) {
            add_run_trigrams(like_pattern.substr(run_start, i - run_start), trigrams);
            run_start = i + 1;
        }
    }
    // Spread over the whole search when it has more than the index is asked for.
    std::vector<std::string> chosen;
    const std::size_t count = std::min(trigrams.size(), kMaximumSearchTrigrams);
    for (std::size_t k = 0; k < count; ++k) {
        chosen.push_back(std::move(trigrams[k * trigrams.size() / count]));
    }
    std::string query;
    for (const std::string& trigram : chosen) {
        if (!query.empty()) {
            query += " AND ";
        }
        append_quoted(query, trigram);
    }
    return query;
}

} // namespace velmora::persistence
