/*
 * Stores adjustments and reads them back, each repository method opening its session through the
 * factory it was given. Reads share one SELECT prefix and one row loop, and the lists of applied
 * corrections and voids come back in approval order with the id breaking ties. That order is
 * produced by SQL, or by an equivalent sort here when a long id list has to be split over several
 * statements. Pending correction requests live in a table of their own and are read separately.
 */
#include "velmora/persistence/repositories/adjustment_repository.h"

#include <algorithm>
#include <utility>

#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {

namespace {

// Ids bound per statement; far below SQLite's variable limit.
constexpr std::size_t kIdsPerQuery = 500;

// Built on first use and kept for the life of the program. The trailing space lets callers append
// a WHERE or ORDER BY clause directly.
const std::string& select_adjustments_sql()
{
    static const std::string sql = "SELECT " + std::string(kAdjustmentColumns) + " FROM adjustments ";
    return sql;
}

// Takes the statement by value and steps it to its end, so callers can pass a fresh query straight
// in; no rows gives an empty vector. The session must outlive the call, which is why callers keep
// it in a local variable.
std::vector<Adjustment> fetch_all(Statement row)
{
    std::vector<Adjustment> adjustments;
    while (row.step()) {
        adjustments.push_back(read_adjustment(row));
    }
    return adjustments;
}

// SQL's order: a missing approval time first, then time, then id.
bool overlay_order(const Adjustment& left, const Adjustment& right)
{
    // The id decides only between equal approval times. This must stay in step with the ORDER BY
    // approved_at, id of the queries, or long and short id lists would come back in different
    // orders.
    if (left.approved_at != right.approved_at) {
        return left.approved_at < right.approved_at;
    }
    return left.id < right.id;
}

} // namespace

AdjustmentRepository::AdjustmentRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

// The new row always starts as pending, whatever the caller passes. The insert and the read-back
// run in the same write call, so the returned adjustment carries the id and whatever else the
// database filled in.
Adjustment AdjustmentRepository::create(std::int64_t employee_id,
                                        const domain::LocalDate& work_date,
                                        domain::AdjustmentType adjustment_type,
                                        const std::string& reason,
                                        std::optional<std::int64_t> created_by,
                                        std::optional<std::int64_t> target_raw_event_id,
                                        std::optional<std::int64_t> target_result_id,
                                        const std::optional<std::string>& field_name,
                                        const std::optional<std::string>& old_value,
                                        const std::optional<std::string>& new_value)
{
    return m_session_factory.write([&](Session& session) {
        // Values bind by position in the order of the column list, which differs from the
        // parameter order: created_by comes last here. Several neighbours share a type, so a
        // swapped pair would still compile.
        session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                        "target_result_id, field_name, old_value, new_value, reason, status, created_by) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        employee_id,
                        work_date,
                        domain::to_text(adjustment_type),
                        target_raw_event_id,
                        target_result_id,
                        field_name,
                        old_value,
                        new_value,
                        reason,
                        domain::to_text(domain::AdjustmentStatus::PENDING),
                        created_by);
        // last_insert_rowid belongs to this session's latest insert, so no other insert may come
        // between the two statements.
        auto row = session.query(select_adjustments_sql() + "WHERE id = ?", session.last_insert_rowid());
        // The statement has to be stepped onto its row before the columns can be read.
        row.step();
        return read_adjustment(row);
    });
}

std::vector<Adjustment> AdjustmentRepository::list_pending_for_employee_date(std::int64_t employee_id,
                                                                             const domain::LocalDate& work_date) const
{
    auto session = m_session_factory.open();
    return fetch_all(
        session.query(select_adjustments_sql() + "WHERE employee_id = ? AND work_date = ? AND status = ? ORDER BY id",
                      employee_id,
                      work_date,
                      domain::to_text(domain::AdjustmentStatus::PENDING)));
}

std::vector<Adjustment> AdjustmentRepository::list_all(int limit) const
{
    auto session = m_session_factory.open();
    // SQLite treats a negative LIMIT as no limit, so a limit of -1 would return the whole table;
    // clamped to 0 it returns nothing. The id keeps the order fixed among rows created at the same
    // time.
    return fetch_all(
        session.query(select_adjustments_sql() + "ORDER BY created_at DESC, id DESC LIMIT ?", std::max(0, limit)));
}

// The employee and the span are matched against the targeted marking's stored row, not against the
// adjustment's own employee or work date. Both ends of the span are included. The numbered
// parameters let the arguments bind in an order other than that of the SQL text.
std::vector<Adjustment> AdjustmentRepository::list_applied_for_employee_between(std::int64_t employee_id,
                                                                                const domain::LocalDateTime& start,
                                                                                const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    return fetch_all(session.query(select_adjustments_sql() +
                                       "WHERE status = ?4 AND adjustment_type IN (?5, ?6) AND target_raw_event_id IN "
                                       "(SELECT id FROM raw_events WHERE employee_id = ?1 AND event_time >= ?2 AND "
                                       "event_time <= ?3) ORDER BY approved_at, id",
                                   employee_id,
                                   start,
                                   end,
                                   domain::to_text(domain::AdjustmentStatus::APPLIED),
                                   domain::to_text(domain::AdjustmentType::EVENT_CORRECTION),
                                   domain::to_text(domain::AdjustmentType::EVENT_VOID)));
}

// Covers all employees at once, so a caller that needs one employee's corrections has to separate
// them. Both ends of the span are included, and an adjustment without a target marking never
// matches.
std::vector<Adjustment> AdjustmentRepository::list_applied_between(const domain::LocalDateTime& start,
                                                                   const domain::LocalDateTime& end) const
{
    // Each applied correction looks its marking up by id: a span's markings far outnumber the corrections, so
    // listing the span's marking ids first would cost more.
    auto session = m_session_factory.open();
    return fetch_all(session.query(select_adjustments_sql() +
                                       "WHERE status = ?3 AND adjustment_type IN (?4, ?5) AND EXISTS "
                                       "(SELECT 1 FROM raw_events r WHERE r.id = adjustments.target_raw_event_id "
                                       "AND r.event_time >= ?1 AND r.event_time <= ?2) "
                                       "ORDER BY approved_at, id",
                                   start,
                                   end,
                                   domain::to_text(domain::AdjustmentStatus::APPLIED),
                                   domain::to_text(domain::AdjustmentType::EVENT_CORRECTION),
                                   domain::to_text(domain::AdjustmentType::EVENT_VOID)));
}

std::vector<Adjustment>
AdjustmentRepository::list_applied_for_event_ids(const std::vector<std::int64_t>& event_ids) const
{
    // With no ids there is nothing to look up, so no session is opened.
    if (event_ids.empty()) {
        return {};
    }
    std::vector<std::int64_t> ids = event_ids;
    // unique removes only neighbouring duplicates, hence the sort first. Without this, an id given
    // twice could land in two chunks and bring its adjustments back twice.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    auto session = m_session_factory.open();
    std::vector<Adjustment> adjustments;
    // With 1200 distinct ids the chunks hold 500, 500 and 200; the min keeps the last one from
    // running past the end.
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerQuery) {
        const std::vector<std::int64_t> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(first),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kIdsPerQuery)));
        auto row = session.prepare(select_adjustments_sql() +
                                   "WHERE status = ? AND adjustment_type IN (?, ?) "
                                   "AND target_raw_event_id IN (" +
                                   placeholders(chunk.size()) + ") ORDER BY approved_at, id");
        row.bind_all(domain::to_text(domain::AdjustmentStatus::APPLIED),
                     domain::to_text(domain::AdjustmentType::EVENT_CORRECTION),
                     domain::to_text(domain::AdjustmentType::EVENT_VOID));
        // Parameters 1 to 3 hold the status and the two types, so the ids start at 4. The
        // placeholder count and the chunk size must agree.
        row.bind_values(4, chunk);
        auto part = fetch_all(std::move(row));
        adjustments.insert(
            adjustments.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    // Each statement orders only its own chunk, so joined chunks need one sort over all of them.
    // Up to 500 ids, a single statement has already given the final order.
    if (ids.size() > kIdsPerQuery) {
        std::sort(adjustments.begin(), adjustments.end(), overlay_order);
    }
    return adjustments;
}

// Reads correction requests, not the adjustments of list_pending_for_employee_date, so a caller
// wanting everything pending for a day needs both lists.
std::vector<AttendanceAdjustmentRequest>
AdjustmentRepository::list_pending_requests_for_employee_date(std::int64_t employee_id,
                                                              const domain::LocalDate& work_date) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT " + std::string(kAttendanceAdjustmentRequestColumns) +
                                 " FROM attendance_adjustment_requests "
                                 "WHERE employee_id = ? AND work_date = ? AND status = ? ORDER BY id",
                             employee_id,
                             work_date,
                             domain::to_text(domain::AdjustmentStatus::PENDING));
    std::vector<AttendanceAdjustmentRequest> requests;
    while (row.step()) {
        requests.push_back(read_attendance_adjustment_request(row));
    }
    return requests;
}

// Empties both tables, whatever the status of their rows. It works on the caller's session, so the
// two deletes belong to any transaction the caller has open there.
void delete_all_adjustments(Session& session)
{
    session.execute("DELETE FROM adjustments");
    session.execute("DELETE FROM attendance_adjustment_requests");
}

} // namespace velmora::persistence
