#include "velmora/persistence/repositories/held_marking_search.h"

#include <string>
#include <string_view>

namespace velmora::persistence {

namespace {

// What the insert trigger indexes for a column: printable ASCII without leading, trailing or doubled blanks is its
// lower case, every other text its full normalisation.
std::string normalised(std::string_view column)
{
    const std::string x(column);
    return "CASE WHEN " + x + " NOT GLOB '*[^ -~]*' AND " + x + " NOT GLOB ' *' AND " + x +
           " NOT GLOB '* ' AND instr(" + x + ", '  ') = 0 THEN lower(" + x + ") ELSE attendance_normalize(" + x +
           ") END";
}

const std::string& fill_sql()
{
    static const std::string sql =
        "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) SELECT id, " +
        normalised("observation") + ", " + normalised("event_type") + ", " + normalised("method") + ", " +
        normalised("event_time") + " FROM raw_events WHERE id > (SELECT max(after_id) FROM raw_event_search_hold) " +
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
