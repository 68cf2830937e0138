#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::persistence {

/// The most trigrams one search asks the index for: a longer search is narrowed enough by these, and the candidates
/// are checked against the whole search anyway.
inline constexpr std::size_t kMaximumSearchTrigrams = 24;

/// The FTS5 query over `raw_event_search` that finds every marking whose own texts could match the LIKE pattern:
/// each trigram (three characters) of the pattern's literal runs (the parts between "%" and "_"), all of them
/// required, each quoted. Any text the pattern matches holds every such trigram, so the query's markings are a
/// superset of the matches. Empty when no run has three characters: the index cannot narrow such a search.
std::string marking_search_query(std::string_view like_pattern);

/// The markings search index as the program declares it, after "CREATE VIRTUAL TABLE " (migration 0022): a rebuild
/// creates it from the same text, so a rebuilt file has the program's schema.
inline constexpr const char* kMarkingSearchIndexDeclaration =
    "raw_event_search USING fts5(observation, event_type, method, event_time, content='', detail=none, columnsize=0, "
    "tokenize='trigram')";

/// The marker each value in `raw_event_search` ends with, twice: every one- or two-character piece of a value then
/// begins a trigram of the index, so a short search finds its candidates among the trigrams it begins.
inline constexpr char kMarkingSearchPad = '\x01';

/// The search-normalised text of a column as SQL (what `attendance_normalize` gives, cheaper for plain ASCII).
std::string marking_search_text(const std::string& column);

/// The values `raw_event_search` holds for a raw marking, as SQL over its columns read with `prefix` ("new." in a
/// trigger, "" over the table): observation, event type, method and time, each search-normalised and padded. The
/// insert trigger, a batch's one fill and a rebuild write the same entries through it.
std::string marking_search_values(std::string_view prefix);

/// The same values without the padding, as the index held them before it was padded (the older migrations).
std::string marking_search_unpadded_values(std::string_view prefix);

/// The statement that indexes every marking on file, and the insert trigger that indexes each later one while no
/// batch holds the index.
std::string marking_search_fill_sql();
std::string marking_search_trigger_sql();

/// For a LIKE pattern none of whose literal runs has three characters: its longest run (the first of them), as
/// written; the index terms that begin with it, folded as the index folds its texts, hold every candidate. Empty
/// otherwise (a run of three, or no run at all).
std::string marking_search_short_piece(std::string_view like_pattern);

/// The FTS5 query for any of `terms` (index terms as they are stored), each quoted. With no term, a query that
/// matches nothing.
std::string marking_search_any_term_query(const std::vector<std::string>& terms);

/// The index term a search of `text`'s last character pair finds: those two characters (one when it is shorter),
/// lower case, and the padding.
std::string marking_search_tail_term(std::string_view text);

} // namespace velmora::persistence
