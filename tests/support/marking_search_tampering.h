#pragma once

#include <functional>
#include <string>
#include <vector>

#include "velmora/persistence/connection.h"

namespace velmora::test {

/// One way the markings search index of a file can be left damaged or tampered with, done through a program
/// connection to that file (a copy, or the live file of a test).
struct SearchIndexTampering
{
    const char* name;
    std::function<void(persistence::Connection&)> apply;
};

/// Every tampering the tests know, for a file holding at least four markings, each stored in a write transaction of
/// its own (so the index has a segment for each). Several leave an index FTS5 cannot even open, and so not drop: its
/// structure record or format table gone, a format it does not know, a declaration it cannot parse or of another
/// module. The last ones keep the entry count and both ends of the index and pass FTS5's own check, so only a
/// rebuild undoes them: the entries of the middle markings replaced under the same ids; the structure record rewritten
/// without a middle segment whose rows stay (FTS5 then gives that segment's id to its next segment, whose rows collide
/// with the old ones: every later insert fails); the entries of the two ends alone with the entry count forged to the
/// markings'.
std::vector<SearchIndexTampering> search_index_tamperings();

/// The number of segments the structure record of the index lists.
int search_index_segments(persistence::Connection& connection);

} // namespace velmora::test
