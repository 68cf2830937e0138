#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/versions/versions.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0028_valuation_input_marks: table valuation_input_marks (employee_id INTEGER NOT NULL PRIMARY KEY, mark INTEGER "
    "NOT NULL) with row 0 set to random(); on each of these tables that exists, triggers set to random() the mark of "
    "the employee whose row of attendance_adjustment_requests, adjustments, employee_leave_periods or "
    "employee_schedule_assignments is inserted, deleted or updated, whose row of attendance_results is deleted, "
    "whose valued columns of employees change, and of row 0 when an employee is inserted or deleted, a work schedule "
    "is inserted, updated or deleted, or a setting is inserted, deleted or changes its key or value.";

/// A trigger body giving each subject a fresh mark. No statement of it can meet a conflict: inside a trigger the
/// conflict clause of the statement that fired it (OR IGNORE, OR ABORT...) would take the place of its own.
std::string set_marks(std::initializer_list<std::string_view> subjects)
{
    std::string body = "BEGIN ";
    for (const std::string_view subject : subjects) {
        const std::string id(subject);
        body += "INSERT INTO valuation_input_marks (employee_id, mark) SELECT " + id +
                ", 0 WHERE NOT EXISTS (SELECT 1 FROM valuation_input_marks WHERE employee_id = " + id +
                "); UPDATE valuation_input_marks SET mark = random() WHERE employee_id = " + id + "; ";
    }
    return body + "END";
}

/// "old.a IS NOT new.a OR old.b IS NOT new.b ...".
std::string any_differs(std::initializer_list<std::string_view> columns)
{
    std::string out;
    for (const std::string_view column : columns) {
        if (!out.empty()) {
            out += " OR ";
        }
        out += "old." + std::string(column) + " IS NOT new." + std::string(column);
    }
    return out;
}

/// Trigger trg_<table>_marks_<event> giving the subjects fresh marks after each row the event writes (only when
/// `when` holds, if given); nothing when the table does not exist.
void mark_on(Connection& connection,
             std::string_view table,
             std::string_view event,
             const std::string& when,
             std::initializer_list<std::string_view> subjects)
{
    if (!table_exists(connection, table)) {
        return;
    }
    std::string suffix(event);
    for (char& c : suffix) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string sql = "CREATE TRIGGER IF NOT EXISTS trg_" + std::string(table) + "_marks_" + suffix + " AFTER " +
                      std::string(event) + " ON " + std::string(table) + " ";
    if (!when.empty()) {
        sql += "WHEN " + when + " ";
    }
    connection.execute(sql + set_marks(subjects));
}

void apply(Connection& connection)
{
    // A results page that shows a range tells what changed since it valued it from these marks instead of reading
    // the range again: each write of an input leaves a new random mark on the employee it concerns (row 0: every
    // employee), inside the writer's own transaction, whichever process writes. Random marks never repeat, so a
    // file restored from a copy cannot bring back a mark read before with other contents behind it.
    connection.execute("CREATE TABLE IF NOT EXISTS valuation_input_marks (employee_id INTEGER NOT NULL PRIMARY KEY, "
                       "mark INTEGER NOT NULL)");
    connection.execute("INSERT OR REPLACE INTO valuation_input_marks (employee_id, mark) VALUES (0, random())");

    for (const std::string_view table :
         {"attendance_adjustment_requests", "adjustments", "employee_leave_periods", "employee_schedule_assignments"}) {
        mark_on(connection, table, "INSERT", {}, {"new.employee_id"});
        mark_on(connection, table, "DELETE", {}, {"old.employee_id"});
        mark_on(connection, table, "UPDATE", {}, {"old.employee_id", "new.employee_id"});
    }
    // Day results are written a day or two for every marking and all of a range for every reprocessing: a trigger
    // on their inserts and updates ran a sub-program for every day written, changed or not (a reprocessing took a
    // quarter more instructions), so their writers mark the employee themselves (mark_valuation_inputs), once per
    // employee and transaction where they can. Deletes are few and come from many places.
    mark_on(connection, "attendance_results", "DELETE", {}, {"old.employee_id"});

    // Who the company is changes every employee's slice; what one employee's rows show changes that employee only.
    // The photo, the document and the stamps are not valued.
    mark_on(connection, "employees", "INSERT", {}, {"0"});
    mark_on(connection, "employees", "DELETE", {}, {"0"});
    mark_on(connection,
            "employees",
            "UPDATE",
            any_differs({"id",
                         "employee_id",
                         "full_name",
                         "employment_starts_on",
                         "employment_ends_on",
                         "schedule_free_workdays_per_week",
                         "observed_sunday_mode",
                         "observed_sunday_fixed_weekday",
                         "is_active"}),
            {"old.id", "new.id"});

    for (const std::string_view event : {"INSERT", "UPDATE", "DELETE"}) {
        mark_on(connection, "work_schedules", event, {}, {"0"});
        // A save of the same value only moves the stamps.
        mark_on(connection, "app_settings", event, event == "UPDATE" ? any_differs({"key", "value"}) : "", {"0"});
    }
}

} // namespace

Migration migration_0028_valuation_input_marks()
{
    return make_migration("0028_valuation_input_marks",
                          "Marca los cambios de lo que valora el informe de asistencia, por empleado",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
