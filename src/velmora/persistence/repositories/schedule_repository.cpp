/*
 * Stores work schedules and reads them back as WorkSchedule rows. The reads share one SELECT
 * prefix and the row reader read_work_schedule, so a lookup, a list and the result of a write have
 * the same shape. Writes run in a write session and fetch the row again before it ends, which
 * returns what the database holds and not an echo of the arguments. The two free functions at the
 * end work in a session the caller supplies.
 */
#include "velmora/persistence/repositories/schedule_repository.h"

#include <utility>

#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {

namespace {

const std::string& select_schedules_sql()
{
    // Built on the first call and reused after it; the trailing space lets callers append their
    // WHERE clause directly.
    static const std::string sql = "SELECT " + std::string(kWorkScheduleColumns) + " FROM work_schedules ";
    return sql;
}

std::optional<WorkSchedule> fetch_one(Statement row)
{
    // Takes the first row only, so a query that can match several must order them itself.
    if (!row.step()) {
        return std::nullopt;
    }
    return read_work_schedule(row);
}

std::optional<WorkSchedule> fetch_by_id(Session& session, std::int64_t id)
{
    return fetch_one(session.query(select_schedules_sql() + "WHERE id = ?", id));
}

} // namespace

ScheduleRepository::ScheduleRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

WorkSchedule ScheduleRepository::create(const WorkScheduleValues& values, std::optional<std::int64_t> created_by)
{
    return m_session_factory.write([&](Session& session) {
        // The literal 1 makes each new schedule active, and created_by is bound twice to fill
        // updated_by as well. The order of the arguments must follow the column list.
        session.execute("INSERT INTO work_schedules (name, expected_check_in, expected_check_out, "
                        "expected_break_minutes, lateness_tolerance_minutes, apply_overtime, active_weekdays_json, "
                        "allow_overnight, allow_multiple_breaks, alert_threshold_minutes, is_active, created_by, "
                        "updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
                        values.name,
                        domain::format_time(values.expected_check_in),
                        domain::format_time(values.expected_check_out),
                        values.expected_break_minutes,
                        values.lateness_tolerance_minutes,
                        values.apply_overtime,
                        values.active_weekdays_json,
                        values.allow_overnight,
                        values.allow_multiple_breaks,
                        values.alert_threshold_minutes,
                        created_by,
                        created_by);
        // Dereferenced without a check because the row was inserted just above in this same
        // session. The row id must be read before any other insert on the session replaces it.
        return *fetch_by_id(session, session.last_insert_rowid());
    });
}

std::optional<WorkSchedule> ScheduleRepository::update(std::int64_t schedule_id,
                                                       const WorkScheduleValues& values,
                                                       std::optional<std::int64_t> updated_by)
{
    // The return type is spelled out because the lambda returns both std::nullopt and an optional,
    // which deduction would reject.
    return m_session_factory.write([&](Session& session) -> std::optional<WorkSchedule> {
        const int changed = session.execute(
            "UPDATE work_schedules SET name = ?, expected_check_in = ?, expected_check_out = ?, "
            "expected_break_minutes = ?, lateness_tolerance_minutes = ?, apply_overtime = ?, "
            "active_weekdays_json = ?, allow_overnight = ?, allow_multiple_breaks = ?, alert_threshold_minutes = ?, "
            "updated_by = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            values.name,
            domain::format_time(values.expected_check_in),
            domain::format_time(values.expected_check_out),
            values.expected_break_minutes,
            values.lateness_tolerance_minutes,
            values.apply_overtime,
            values.active_weekdays_json,
            values.allow_overnight,
            values.allow_multiple_breaks,
            values.alert_threshold_minutes,
            updated_by,
            schedule_id);
        // SQLite counts the rows the WHERE clause matched, even when the new values equal the old
        // ones, so zero means that no schedule has this id.
        if (changed == 0) {
            return std::nullopt;
        }
        return fetch_by_id(session, schedule_id);
    });
}

std::optional<WorkSchedule>
ScheduleRepository::set_active(std::int64_t schedule_id, bool active, std::optional<std::int64_t> updated_by)
{
    return m_session_factory.write([&](Session& session) -> std::optional<WorkSchedule> {
        // Touches only the state and the update columns, so switching a schedule off and on again
        // keeps its times and limits.
        const int changed = session.execute(
            "UPDATE work_schedules SET is_active = ?, updated_by = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            active,
            updated_by,
            schedule_id);
        if (changed == 0) {
            return std::nullopt;
        }
        return fetch_by_id(session, schedule_id);
    });
}

std::optional<WorkSchedule> ScheduleRepository::get_by_id(std::int64_t schedule_id) const
{
    auto session = m_session_factory.open();
    return fetch_by_id(session, schedule_id);
}

std::optional<WorkSchedule> ScheduleRepository::get_by_name(std::string_view name) const
{
    auto session = m_session_factory.open();
    // The order and limit make the choice definite: should several rows match, the lowest id wins.
    return fetch_one(session.query(select_schedules_sql() + "WHERE name = ? ORDER BY id LIMIT 1", name));
}

std::vector<WorkSchedule> ScheduleRepository::list_all(bool include_inactive) const
{
    auto session = m_session_factory.open();
    auto row =
        session.query(select_schedules_sql() + "WHERE (?1 = 1 OR is_active = 1) ORDER BY name, id", include_inactive);
    std::vector<WorkSchedule> schedules;
    while (row.step()) {
        schedules.push_back(read_work_schedule(row));
    }
    return schedules;
}

std::int64_t count_schedules(Session& session)
{
    auto row = session.query("SELECT count(*) FROM work_schedules");
    // An aggregate without GROUP BY yields one row even for an empty table, so the count is 0
    // there and the result of step needs no test.
    row.step();
    return row.column_int64(0);
}

void delete_all_schedules(Session& session)
{
    // Without a WHERE clause inactive schedules go too; whether the deletion lasts depends on the
    // caller's transaction.
    session.execute("DELETE FROM work_schedules");
}

} // namespace velmora::persistence
