#pragma once

#include <string>
#include <string_view>

namespace velmora::persistence {

/// The most trigrams one search asks the index for: a longer search is narrowed enough by these, and the candidates
/// are checked against the whole search anyway.
inline constexpr std::size_t kMaximumSearchTrigrams = 24;

/// The FTS5 query over `raw_event_search` that finds every marking whose own texts could match the LIKE pattern:
/// each trigram (three characters) of the pattern's literal runs (the parts between "%" and "_"), all of them
/// required, each quoted. Any text the pattern matches holds every such trigram, so the query's markings are a
/// superset of the matches. Empty when no run has three characters: the index cannot narrow such a search.
std::string marking_search_query(std::string_view like_pattern);

/// The values `raw_event_search` holds for a raw marking, as SQL over its columns read with `prefix` ("new." in a
/// trigger, "" over the table): observation, event type, method and time, each search-normalised. The insert
/// trigger and a batch's one fill write the same entries through it.
std::string marking_search_values(std::string_view prefix);

} // namespace velmora::persistence
