/*
 * Stores which work schedule applies to an employee over a date range and answers which one covers
 * a given day. Writes go through the session factory's `write`, while the reads open a session of
 * their own. Rows are closed by changing `is_active` and `ends_on` rather than deleted, and the
 * lookup by date goes by the range alone, so closed rows still answer for their days. The joined
 * reads depend on the column groups being selected in the same order in which the row readers
 * consume them.
 */
#include "velmora/persistence/repositories/assignment_repository.h"

#include <utility>

#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {

namespace {

// Offsets into the joined rows: each reader starts where the previous table's columns end, so a
// SELECT and its offsets must change together.
const int kAssignmentColumnCount = column_count_of(kEmployeeScheduleAssignmentColumns);
const int kEmployeeColumnCount = column_count_of(kEmployeeColumns);

} // namespace

AssignmentRepository::AssignmentRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

// With an open assignment from 1 March and a new one from 10 March, the old row ends on 10 March.
// Ends are inclusive, so both cover that day, and the lookup picks the new row by its later start,
// or by its higher id when the starts are equal.
EmployeeScheduleAssignment AssignmentRepository::assign(std::int64_t employee_id,
                                                        std::int64_t schedule_id,
                                                        int observed_sunday_weekday,
                                                        const domain::LocalDate& starts_on,
                                                        const std::optional<domain::LocalDate>& ends_on,
                                                        std::optional<std::int64_t> assigned_by)
{
    return m_session_factory.write([&](Session& session) {
        // Every superseded row ends on the new start, also one that starts later (it then covers no day).
        session.execute("UPDATE employee_schedule_assignments SET is_active = 0, ends_on = ?1 "
                        "WHERE employee_id = ?2 AND is_active = 1 AND (ends_on IS NULL OR ends_on >= ?1)",
                        starts_on,
                        employee_id);
        // Has to follow the UPDATE: inserted first, an open-ended new row would match its
        // condition and be deactivated too.
        session.execute("INSERT INTO employee_schedule_assignments (employee_id, schedule_id, "
                        "observed_sunday_weekday, starts_on, ends_on, is_active, assigned_by) "
                        "VALUES (?, ?, ?, ?, ?, 1, ?)",
                        employee_id,
                        schedule_id,
                        observed_sunday_weekday,
                        starts_on,
                        ends_on,
                        assigned_by);
        // Read back for the values the INSERT does not supply, such as the id and `created_at`.
        // Employee and schedule are not loaded here.
        auto row = session.query("SELECT " + std::string(kEmployeeScheduleAssignmentColumns) +
                                     " FROM employee_schedule_assignments WHERE id = ?",
                                 session.last_insert_rowid());
        row.step();
        return read_employee_schedule_assignment(row);
    });
}

// For an effective date of 10 March, an open row from 1 March ends on 10 March, an open row from
// 20 March ends on 20 March, and a row ending on 5 March keeps its end. All three are counted, and
// each still covers its last day in the lookup by date.
int AssignmentRepository::clear_active_assignments(std::int64_t employee_id, const domain::LocalDate& effective_date)
{
    return m_session_factory.write([&](Session& session) {
        // Target end = the later of the effective date and the row's own start; only an open or later end is cut.
        return session.execute(
            "UPDATE employee_schedule_assignments SET is_active = 0, ends_on = CASE "
            "WHEN ends_on IS NULL OR ends_on > max(?1, starts_on) THEN max(?1, starts_on) ELSE ends_on END "
            "WHERE employee_id = ?2 AND is_active = 1",
            effective_date,
            employee_id);
    });
}

std::vector<EmployeeScheduleAssignment> AssignmentRepository::list_all() const
{
    // Inner joins, so an assignment whose employee or schedule row does not exist is not listed.
    static const std::string sql = "SELECT " + qualify_columns(kEmployeeScheduleAssignmentColumns, "a") + ", " +
                                   qualify_columns(kEmployeeColumns, "e") + ", " +
                                   qualify_columns(kWorkScheduleColumns, "s") +
                                   " FROM employee_schedule_assignments a "
                                   "JOIN employees e ON e.id = a.employee_id "
                                   "JOIN work_schedules s ON s.id = a.schedule_id "
                                   "ORDER BY a.created_at DESC, a.id DESC";
    auto session = m_session_factory.open();
    auto row = session.query(sql);
    std::vector<EmployeeScheduleAssignment> assignments;
    while (row.step()) {
        auto assignment = read_employee_schedule_assignment(row);
        assignment.employee = read_employee(row, kAssignmentColumnCount);
        assignment.schedule = read_work_schedule(row, kAssignmentColumnCount + kEmployeeColumnCount);
        assignments.push_back(std::move(assignment));
    }
    return assignments;
}

std::optional<EmployeeScheduleAssignment>
AssignmentRepository::get_active_assignment_for_date(std::int64_t employee_id, const domain::LocalDate& date) const
{
    // `is_active` is not tested, so a day before a change of schedule still finds the superseded
    // row.
    static const std::string sql = "SELECT " + qualify_columns(kEmployeeScheduleAssignmentColumns, "a") + ", " +
                                   qualify_columns(kWorkScheduleColumns, "s") +
                                   " FROM employee_schedule_assignments a "
                                   "JOIN work_schedules s ON s.id = a.schedule_id "
                                   "WHERE a.employee_id = ?1 AND a.starts_on <= ?2 "
                                   "AND (a.ends_on IS NULL OR a.ends_on >= ?2) "
                                   "ORDER BY a.starts_on DESC, a.id DESC LIMIT 1";
    auto session = m_session_factory.open();
    auto row = session.query(sql, employee_id, date);
    // No row means that no range covers the date, or that the covering assignment's schedule does
    // not exist.
    if (!row.step()) {
        return std::nullopt;
    }
    auto assignment = read_employee_schedule_assignment(row);
    assignment.schedule = read_work_schedule(row, kAssignmentColumnCount);
    return assignment;
}

void delete_all_assignments(Session& session)
{
    // Inactive rows go too, so afterwards no past date resolves to a schedule either.
    session.execute("DELETE FROM employee_schedule_assignments");
}

} // namespace velmora::persistence
