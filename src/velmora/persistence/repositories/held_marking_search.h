#pragma once

#include <cstdint>

#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Inside the session's write transaction: while it lives, the raw markings stored by any connection sharing that
/// transaction are not added to the markings search index one by one; `fill` indexes all of them with one statement
/// (the same values the insert trigger writes) and lets the trigger index again. Without `fill` before the commit
/// the hold would outlast the transaction, so the transaction must be rolled back instead: the hold and the
/// markings go together. The write transaction keeps every other writer out meanwhile.
class HeldMarkingSearch
{
public:
    explicit HeldMarkingSearch(Session& session);
    /// Nothing is added while the index is being built again: its later steps index these markings too.
    void fill();

private:
    Session& m_session;
    std::int64_t m_row = 0;
    std::int64_t m_after_id = 0;
};

} // namespace velmora::persistence
