#include "velmora/persistence/repositories/held_marking_search.h"

#include <string>

#include "velmora/persistence/repositories/raw_event_search.h"

namespace velmora::persistence {

namespace {

const std::string& fill_sql()
{
    static const std::string sql =
        "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) SELECT id, " +
        marking_search_values("") + " FROM raw_events WHERE id > (SELECT max(after_id) FROM raw_event_search_hold) " +
        "ORDER BY id";
    return sql;
}

} // namespace

HeldMarkingSearch::HeldMarkingSearch(Session& session)
    : m_session(session)
{
    // Raw markings are never deleted, so every marking stored from now on has a larger id.
    m_session.execute("INSERT INTO raw_event_search_hold (after_id) SELECT coalesce(max(id), 0) FROM raw_events");
}

void HeldMarkingSearch::fill()
{
    m_session.execute(fill_sql());
    m_session.execute("DELETE FROM raw_event_search_hold");
}

} // namespace velmora::persistence
