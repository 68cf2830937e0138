#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/persistence/repositories/repository_paging.h"

namespace velmora::persistence {

class Session;

/// The marking ids of one page of a search, newest first (time, then id, descending), and how many match: every
/// match when `total_exact`, otherwise a lower bound that tells whether a later page exists.
using MarkingSearchPage = RowPage<std::int64_t>;

/// How a search chooses its plan. A search with an index query whose matches through the indexes (its employees',
/// its registering users' and the index's candidates) are estimated below `sparse_matches` takes the indexes at once.
/// Otherwise the ordered walk reads `first_chunk_rows`, then `chunk_rows` a statement, and goes to the indexes after
/// all once it has read `floor_rows`, or `rows_per_match` times the matches it needs, without filling its page (matches
/// gathered among older markings). Tests shrink them to reach every plan on a small file.
struct MarkingWalkLimits
{
    int first_chunk_rows = 512;
    int chunk_rows = 4096;
    std::int64_t floor_rows = 65536;
    std::int64_t rows_per_match = 64;
    std::int64_t sparse_matches = 16384;
};

/// One page of the markings the LIKE pattern matches (employee name or code, registering user's name, observation,
/// type, method, stored time; markings of an existing employee only). Broad searches walk the time index from the
/// newest marking and stop once the page is full; a search whose matches are too sparse for that goes through the
/// employee, registering user and trigram indexes (for one of one or two characters, the index terms its piece
/// begins, whatever its characters) and counts its matches on the way.
MarkingSearchPage search_marking_page(Session& session,
                                      const PageWindow& window,
                                      const std::string& pattern,
                                      const MarkingWalkLimits& limits = {});

/// How many markings the pattern matches, as `search_marking_page` matches them.
std::int64_t count_marking_matches(Session& session, const std::string& pattern);

} // namespace velmora::persistence
