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

} // namespace velmora::persistence
