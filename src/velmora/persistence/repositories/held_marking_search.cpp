#include "velmora/persistence/repositories/held_marking_search.h"

#include <string>

#include "velmora/persistence/repositories/marking_search_rebuild.h"
#include "velmora/persistence/repositories/raw_event_search.h"

namespace velmora::persistence {

namespace {

const std::string& fill_sql()
{
    static const std::string sql =
        "INSERT INTO raw_event_search (rowid, observation, event_type, method, event_time) SELECT id, " +
        marking_search_values("") + " FROM raw_events WHERE id > ?1 ORDER BY id";
    return sql;
}

} // namespace

HeldMarkingSearch::HeldMarkingSearch(Session& session)
    : m_session(session)
{
    // Raw markings are never deleted, so every marking stored from now on has a larger id.
    auto row = m_session.query("INSERT INTO raw_event_search_hold (after_id) SELECT coalesce(max(id), 0) FROM "
                               "raw_events RETURNING rowid, after_id");
    row.step();
    m_row = row.column_int64(0);
    m_after_id = row.column_int64(1);
    while (row.step()) {
    }
}

void HeldMarkingSearch::fill()
{
    // While the index is built again, its later steps index these markings too.
    if (!marking_search_rebuilding(m_session.connection())) {
        m_session.execute(fill_sql(), m_after_id);
    }
    m_session.execute("DELETE FROM raw_event_search_hold WHERE rowid = ?", m_row);
}

} // namespace velmora::persistence
