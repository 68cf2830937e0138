/*
 * Stores the leave periods of employees and finds them by id, by employee or by overlap with a
 * date range. The lookups share one SELECT prefix and one row reader, so they return the same
 * columns. Creating and updating read the row back inside the same write call, and the result
 * shows what was stored. Deleting removes rows for good; is_active is set on creation and
 * otherwise only filtered on.
 */
#include "velmora/persistence/repositories/employee_leave_repository.h"

#include <utility>

#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {

namespace {

// The text is built once, on the first call, and then shared; C++ makes that initialisation
// thread-safe. It ends in a space so that a WHERE clause can be appended, and appending with +
// creates a new string, leaving the shared one as it was.
const std::string& select_periods_sql()
{
    static const std::string sql =
        "SELECT " + std::string(kEmployeeLeavePeriodColumns) + " FROM employee_leave_periods ";
    return sql;
}

std::optional<EmployeeLeavePeriod> fetch_by_id(Session& session, std::int64_t id)
{
    auto row = session.query(select_periods_sql() + "WHERE id = ?", id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_employee_leave_period(row);
}

// Takes the statement by value and steps it to the end. The statement is gone before the caller's
// local session is destroyed, and the periods are already in the vector by then.
std::vector<EmployeeLeavePeriod> fetch_all(Statement row)
{
    std::vector<EmployeeLeavePeriod> periods;
    while (row.step()) {
        periods.push_back(read_employee_leave_period(row));
    }
    return periods;
}

} // namespace

EmployeeLeaveRepository::EmployeeLeaveRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

EmployeeLeavePeriod EmployeeLeaveRepository::create(std::int64_t employee_id,
                                                    domain::EmployeeLeaveType leave_type,
                                                    const domain::LocalDate& starts_on,
                                                    const domain::LocalDate& ends_on,
                                                    const std::optional<std::string>& reason,
                                                    std::optional<std::int64_t> actor_user_id)
{
    return m_session_factory.write([&](Session& session) {
        // The actor goes into both created_by and updated_by, so a new period names its last
        // editor from the start. update() later changes only updated_by.
        session.execute("INSERT INTO employee_leave_periods (employee_id, leave_type, starts_on, ends_on, reason, "
                        "is_active, created_by, updated_by) VALUES (?, ?, ?, ?, ?, 1, ?, ?)",
                        employee_id,
                        domain::to_text(leave_type),
                        starts_on,
                        ends_on,
                        reason,
                        actor_user_id,
                        actor_user_id);
        // The row id must be read before any other insert on this connection, since SQLite keeps
        // only the latest one. The result is dereferenced without a test because the row was
        // inserted just above in the same session.
        return *fetch_by_id(session, session.last_insert_rowid());
    });
}

std::vector<EmployeeLeavePeriod> EmployeeLeaveRepository::list_for_employee_between(std::int64_t employee_id,
                                                                                    const domain::LocalDate& from_date,
                                                                                    const domain::LocalDate& to_date,
                                                                                    bool active_only) const
{
    auto session = m_session_factory.open();
    // The parameters are numbered, and the later date comes first: to_date is ?2 and from_date is
    // ?3. A leave from the 3rd to the 9th matches a range from the 8th to the 14th, since 3 <= 14
    // and 9 >= 8, but not one from the 10th, since 9 < 10. When active_only is false, ?4 = 0 is
    // true for each row and the is_active test drops out.
    return fetch_all(session.query(select_periods_sql() +
                                       "WHERE employee_id = ?1 AND starts_on <= ?2 AND ends_on >= ?3 "
                                       "AND (?4 = 0 OR is_active = 1) ORDER BY starts_on, ends_on, id",
                                   employee_id,
                                   to_date,
                                   from_date,
                                   active_only));
}

std::vector<EmployeeLeavePeriod> EmployeeLeaveRepository::list_for_employee(std::int64_t employee_id,
                                                                            bool active_only) const
{
    auto session = m_session_factory.open();
    // Lists the latest period first, the reverse of the range query above. The id settles the
    // order of periods with equal dates, so the order is stable.
    return fetch_all(session.query(select_periods_sql() + "WHERE employee_id = ?1 AND (?2 = 0 OR is_active = 1) "
                                                          "ORDER BY starts_on DESC, ends_on DESC, id DESC",
                                   employee_id,
                                   active_only));
}

std::optional<EmployeeLeavePeriod> EmployeeLeaveRepository::get_by_id(std::int64_t period_id) const
{
    auto session = m_session_factory.open();
    return fetch_by_id(session, period_id);
}

std::optional<EmployeeLeavePeriod> EmployeeLeaveRepository::update(std::int64_t period_id,
                                                                   domain::EmployeeLeaveType leave_type,
                                                                   const domain::LocalDate& starts_on,
                                                                   const domain::LocalDate& ends_on,
                                                                   const std::optional<std::string>& reason,
                                                                   std::optional<std::int64_t> actor_user_id)
{
    return m_session_factory.write([&](Session& session) -> std::optional<EmployeeLeavePeriod> {
        // employee_id, created_by and is_active are not in the SET list, so an edit cannot move a
        // period to another employee or change whether it is active. updated_at comes from the
        // database clock, which SQLite gives in UTC.
        const int changed =
            session.execute("UPDATE employee_leave_periods SET leave_type = ?, starts_on = ?, ends_on = ?, "
                            "reason = ?, updated_by = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                            domain::to_text(leave_type),
                            starts_on,
                            ends_on,
                            reason,
                            actor_user_id,
                            period_id);
        // Zero means that no row has this id. SQLite counts matched rows even if their values stay
        // the same, so saving an unchanged period is not mistaken for a missing one.
        if (changed == 0) {
            return std::nullopt;
        }
        return fetch_by_id(session, period_id);
    });
}

bool EmployeeLeaveRepository::delete_by_id(std::int64_t period_id)
{
    return m_session_factory.write([&](Session& session) {
        return session.execute("DELETE FROM employee_leave_periods WHERE id = ?", period_id) > 0;
    });
}

int EmployeeLeaveRepository::delete_by_employee_id(std::int64_t employee_id)
{
    return m_session_factory.write([&](Session& session) {
        // Returns how many periods were removed, active or not; 0 means that the employee had
        // none.
        return session.execute("DELETE FROM employee_leave_periods WHERE employee_id = ?", employee_id);
    });
}

void delete_all_leave_periods(Session& session)
{
    // Runs in the session passed in and begins no write of its own, so the caller can join it with
    // other deletions.
    session.execute("DELETE FROM employee_leave_periods");
}

} // namespace velmora::persistence
