#include "velmora/persistence/repositories/raw_event_search.h"

#include <algorithm>
#include <string>
#include <vector>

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

void add_run_trigrams(std::string_view run, std::vector<std::string>& trigrams)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (!continues_code_point(run[i])) {
            starts.push_back(i);
        }
    }
    for (std::size_t k = 0; k + 3 <= starts.size(); ++k) {
        const std::size_t end = k + 3 < starts.size() ? starts[k + 3] : run.size();
        std::string trigram(run.substr(starts[k], end - starts[k]));
        if (std::find(trigrams.begin(), trigrams.end(), trigram) == trigrams.end()) {
            trigrams.push_back(std::move(trigram));
        }
    }
}

// The search-normalised text of a column: printable ASCII without leading, trailing or doubled blanks normalises to
// its lower case, so only other texts pay for the full Unicode normalisation.
std::string normalised(const std::string& column)
{
    return "CASE WHEN " + column + " NOT GLOB '*[^ -~]*' AND " + column + " NOT GLOB ' *' AND " + column +
           " NOT GLOB '* ' AND instr(" + column + ", '  ') = 0 THEN lower(" + column + ") ELSE attendance_normalize(" +
           column + ") END";
}

} // namespace

std::string marking_search_values(std::string_view prefix)
{
    const std::string p(prefix);
    return normalised(p + "observation") + ", " + normalised(p + "event_type") + ", " + normalised(p + "method") +
           ", " + normalised(p + "event_time");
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
        query += query.empty() ? "\"" : " AND \"";
        for (const char byte : trigram) {
            query += byte;
            if (byte == '"') {
                query += '"';
            }
        }
        query += '"';
    }
    return query;
}

} // namespace velmora::persistence
