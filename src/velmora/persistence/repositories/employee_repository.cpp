/*
 * Reads and writes rows of the `employees` table through sessions taken from the session factory.
 * Changes run inside a `write` callback, so the statement that alters a row and the one that reads
 * it back share a session; lookups open a session and step a single query. The helpers at the top
 * hold the common SELECT text and turn result rows into `Employee` values. The free functions at
 * the end work in a session the caller already holds, so they can take part in a larger
 * transaction.
 */
#include "velmora/persistence/repositories/employee_repository.h"

#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {

namespace {

// Builds the SELECT once, on first use, and hands out a reference to it. The text ends with a
// space because callers append their WHERE clause directly.
const std::string& select_employees_sql()
{
    static const std::string sql = "SELECT " + std::string(kEmployeeColumns) + " FROM employees ";
    return sql;
}

// Takes the caller's session, so inside a `write` callback it sees changes made there before the
// commit. An unknown id gives nothing.
std::optional<Employee> fetch_by_id(Session& session, std::int64_t id)
{
    auto row = session.query(select_employees_sql() + "WHERE id = ?", id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_employee(row);
}

// The statement is a by-value parameter and lives until the call ends. Its session must outlive
// it, which is why callers keep the session in a named local. Rows after the first are not read.
std::optional<Employee> fetch_one(Statement row)
{
    if (!row.step()) {
        return std::nullopt;
    }
    return read_employee(row);
}

// Keeps the order the query gives; no matching row means an empty vector, not an error.
std::vector<Employee> fetch_all(Statement row)
{
    std::vector<Employee> employees;
    while (row.step()) {
        employees.push_back(read_employee(row));
    }
    return employees;
}

// The SQL must yield a single row with a number in its first column. An aggregate without GROUP BY
// returns a row even when nothing matches, so the result of `step` needs no check.
std::int64_t count_of(Session& session, std::string_view sql, std::int64_t id)
{
    auto row = session.query(sql, id);
    row.step();
    return row.column_int64(0);
}

// The filter of the paged list: ?1 include inactive, ?2 the search pattern or NULL.
constexpr std::string_view kPageFilter = "WHERE (?1 = 1 OR is_active = 1) AND (?2 IS NULL "
                                         "OR attendance_normalize(full_name) LIKE ?2 "
                                         "OR attendance_normalize(employee_id) LIKE ?2 "
                                         "OR attendance_normalize(document_id) LIKE ?2 "
                                         "OR attendance_normalize(position) LIKE ?2) ";

// Codes are compared with LIKE, so the prefix's own "%", "_" and "\" are escaped: the prefix is literal text.
std::string escape_like(std::string_view text)
{
    // Example: "A_B" becomes "A\_B", so the underscore matches only an underscore and not any
    // character. The backslash is escaped too, otherwise one in the text would be read as the
    // escape sign. The query using the result has to declare ESCAPE '\'.
    std::string escaped;
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

} // namespace

EmployeeRepository::EmployeeRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

Employee EmployeeRepository::create(const EmployeeValues& values, std::optional<std::int64_t> created_by)
{
    // `is_active` is the literal 1 in the SQL, so 14 columns are filled from 13 bound values. The
    // values bind by position: their order must follow the column list, with `created_by` passed
    // twice for the two user columns.
    return m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO employees (employee_id, full_name, document_type, document_id, position, "
                        "employment_starts_on, employment_ends_on, schedule_free_workdays_per_week, "
                        "observed_sunday_mode, observed_sunday_fixed_weekday, photo_data, is_active, created_by, "
                        "updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)",
                        values.employee_id,
                        values.full_name,
                        values.document_type,
                        values.document_id,
                        values.position,
                        values.employment_starts_on,
                        values.employment_ends_on,
                        values.schedule_free_workdays_per_week,
                        values.observed_sunday_mode,
                        values.observed_sunday_fixed_weekday,
                        values.photo_data,
                        created_by,
                        created_by);
        // Must directly follow the insert, because another insert in this session would change the
        // last row id. The row was just written in the same session, so the optional holds a
        // value. Reading it back also returns what the database filled in itself, such as the id.
        return *fetch_by_id(session, session.last_insert_rowid());
    });
}

std::optional<Employee>
EmployeeRepository::update(std::int64_t id, const EmployeeValues& values, std::optional<std::int64_t> updated_by)
{
    return m_session_factory.write([&](Session& session) -> std::optional<Employee> {
        // The id is bound last, because its placeholder stands in the WHERE clause after the SET
        // values. An empty optional in `values` overwrites the stored column as well; there is no
        // partial update.
        const int changed = session.execute(
            "UPDATE employees SET employee_id = ?, full_name = ?, document_type = ?, document_id = ?, position = ?, "
            "employment_starts_on = ?, employment_ends_on = ?, schedule_free_workdays_per_week = ?, "
            "observed_sunday_mode = ?, observed_sunday_fixed_weekday = ?, photo_data = ?, updated_by = ?, "
            "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            values.employee_id,
            values.full_name,
            values.document_type,
            values.document_id,
            values.position,
            values.employment_starts_on,
            values.employment_ends_on,
            values.schedule_free_workdays_per_week,
            values.observed_sunday_mode,
            values.observed_sunday_fixed_weekday,
            values.photo_data,
            updated_by,
            id);
        // SQLite counts a matched row as changed even if the new values equal the old ones, so
        // zero means that no row has this id.
        if (changed == 0) {
            return std::nullopt;
        }
        return fetch_by_id(session, id);
    });
}

std::optional<Employee> EmployeeRepository::delete_permanently(std::int64_t id)
{
    return m_session_factory.write([&](Session& session) -> std::optional<Employee> {
        // Read before anything is deleted, since this copy is what the caller receives once the
        // row is gone.
        auto employee = fetch_by_id(session, id);
        if (!employee) {
            return std::nullopt;
        }
        // Both guards run before the first DELETE, so a refusal leaves the dependent rows in
        // place.
        if (count_of(session, "SELECT count(*) FROM raw_events WHERE employee_id = ?", id) > 0) {
            throw domain::ValueError(kEmployeeHasMarkingsMessage);
        }
        // Phones, activation codes and mobile markings are history of their own; the foreign keys would refuse the
        // delete anyway, this says why in words the operator understands.
        if (count_of(session,
                     "SELECT (SELECT count(*) FROM attendance_devices WHERE employee_id = ?1) "
                     "+ (SELECT count(*) FROM device_activation_codes WHERE employee_id = ?1) "
                     "+ (SELECT count(*) FROM used_qr_tokens WHERE employee_id = ?1) "
                     "+ (SELECT count(*) FROM attendance_events WHERE employee_id = ?1)",
                     id) > 0) {
            throw domain::ValueError(kEmployeeHasMobileRecordsMessage);
        }
        // Rows that point at the employee go first and the employee last; the reverse order would
        // run into the foreign keys. A new table that refers to employees needs either a DELETE
        // here or a place in the guards above.
        session.execute("DELETE FROM employee_schedule_assignments WHERE employee_id = ?", id);
        session.execute("DELETE FROM employee_leave_periods WHERE employee_id = ?", id);
        session.execute("DELETE FROM adjustments WHERE employee_id = ?", id);
        session.execute("DELETE FROM attendance_results WHERE employee_id = ?", id);
        session.execute("DELETE FROM employees WHERE id = ?", id);
        return employee;
    });
}

std::optional<Employee>
EmployeeRepository::set_active(std::int64_t id, bool active, std::optional<std::int64_t> updated_by)
{
    return m_session_factory.write([&](Session& session) -> std::optional<Employee> {
        // Touches only the state and the update columns. Setting the state a row already has still
        // counts as a change, so the employee is returned and its update time moves.
        const int changed = session.execute(
            "UPDATE employees SET is_active = ?, updated_by = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
            active,
            updated_by,
            id);
        if (changed == 0) {
            return std::nullopt;
        }
        return fetch_by_id(session, id);
    });
}

std::optional<Employee> EmployeeRepository::get_by_id(std::int64_t id) const
{
    auto session = m_session_factory.open();
    return fetch_by_id(session, id);
}

std::optional<Employee> EmployeeRepository::get_by_employee_code(std::string_view employee_code) const
{
    auto session = m_session_factory.open();
    return fetch_one(session.query(select_employees_sql() + "WHERE employee_id = ?", employee_code));
}

std::optional<Employee> EmployeeRepository::get_by_employee_code_case_insensitive(std::string_view employee_code) const
{
    // The argument is normalised here and the stored code in the SQL, so " ab-1 " finds a stored
    // "Ab-1".
    const std::string code = domain::to_upper_ascii(domain::trim(employee_code));
    if (code.empty()) {
        return std::nullopt;
    }
    auto session = m_session_factory.open();
    // Stored codes may differ only in case, such as "ab-1" and "AB-1"; the lowest id then wins,
    // which keeps the answer the same from call to call.
    return fetch_one(session.query(select_employees_sql() + "WHERE upper(employee_id) = ? ORDER BY id LIMIT 1", code));
}

std::vector<Employee> EmployeeRepository::list_all(bool include_inactive) const
{
    // With ?1 = 1 the first half of the condition holds for each row, so one SQL text serves both
    // cases.
    auto session = m_session_factory.open();
    return fetch_all(session.query(select_employees_sql() + "WHERE (?1 = 1 OR is_active = 1) ORDER BY full_name, id",
                                   include_inactive));
}

RowPage<Employee>
EmployeeRepository::list_page(int page, int page_size, bool include_inactive, std::string_view search) const
{
    const auto window = page_window(page, page_size);
    // Computed once and bound to both queries, so the total and the rows come from the same
    // search. A NULL pattern switches the text search off.
    const auto pattern = search_like_pattern(search);
    return m_session_factory.read([&](Session& session) {
        RowPage<Employee> result;
        // Counts matches before LIMIT applies: with 45 matches and a page size of 20, the total is
        // 45 while `rows` holds at most 20.
        auto count =
            session.query("SELECT count(*) FROM employees " + std::string(kPageFilter), include_inactive, pattern);
        count.step();
        result.total = count.column_int64(0);
        // The filter already uses ?1 and ?2, so the window takes ?3 and ?4 and the arguments must
        // keep this order. The id at the end of the sort separates equal names; without it, such
        // employees could repeat or go missing between pages.
        result.rows = fetch_all(session.query(select_employees_sql() + std::string(kPageFilter) +
                                                  "ORDER BY is_active DESC, full_name, id LIMIT ?3 OFFSET ?4",
                                              include_inactive,
                                              pattern,
                                              window.limit,
                                              window.offset));
        return result;
    });
}

std::vector<std::string> EmployeeRepository::list_codes_by_prefix(std::string_view code_prefix) const
{
    const std::string prefix = domain::to_upper_ascii(domain::trim(code_prefix));
    // A blank prefix would leave the pattern "-%", which asks for codes starting with a hyphen, so
    // it returns early.
    if (prefix.empty()) {
        return {};
    }
    auto session = m_session_factory.open();
    // The hyphen is added after escaping and the "%" stays a wildcard: " emp " becomes "EMP-%",
    // which matches "emp-001" but not "EMPX-001".
    auto row = session.query(
        "SELECT employee_id FROM employees WHERE upper(employee_id) LIKE ? ESCAPE '\\' ORDER BY employee_id",
        escape_like(prefix) + "-%");
    std::vector<std::string> codes;
    while (row.step()) {
        codes.push_back(row.column_text(0));
    }
    return codes;
}

bool EmployeeRepository::is_employee_active(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT is_active FROM employees WHERE id = ?", employee_id);
    // The column is read only if a row was found; the short circuit turns an unknown id into
    // false.
    return row.step() && row.column_bool(0);
}

std::optional<std::string> EmployeeRepository::get_employee_display_name(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT full_name, is_active FROM employees WHERE id = ?", employee_id);
    // The order matters: `column_bool` may be asked only after `step` has delivered a row.
    if (!row.step() || !row.column_bool(1)) {
        return std::nullopt;
    }
    std::string name = domain::trim(row.column_text(0));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

EmployeeConfirmationIdentity EmployeeRepository::get_employee_confirmation_identity(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT full_name, employee_id FROM employees WHERE id = ?", employee_id);
    if (!row.step()) {
        return {};
    }
    return {domain::trim(row.column_text(0)), domain::trim(row.column_text(1))};
}

std::optional<Employee> find_employee(Session& session, std::int64_t id)
{
    return fetch_by_id(session, id);
}

// Counts inactive employees too.
std::int64_t count_employees(Session& session)
{
    auto row = session.query("SELECT count(*) FROM employees");
    row.step();
    return row.column_int64(0);
}

// Has none of the guards or dependent deletes of `delete_permanently`.
void delete_all_employees(Session& session)
{
    session.execute("DELETE FROM employees");
}

} // namespace velmora::persistence
