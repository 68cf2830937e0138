/*
 * Replaces one employee's valuation mark on the writing side, and on the reading side collects the
 * marks and the newest marking id within one read session.
 */
#include "velmora/persistence/repositories/results_input_marks.h"

#include <utility>

namespace velmora::persistence {

void mark_valuation_inputs(Session& session, std::int64_t employee_id)
{
    // Keeps one row per employee: a first write inserts it, a later one overwrites its mark with
    // the random value drawn for the refused insert.
    session.execute("INSERT INTO valuation_input_marks (employee_id, mark) VALUES (?, random()) "
                    "ON CONFLICT (employee_id) DO UPDATE SET mark = excluded.mark",
                    employee_id);
}

ResultsInputMarksReader::ResultsInputMarksReader(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

ResultsInputMarks ResultsInputMarksReader::read(std::optional<std::int64_t> since_marking_id) const
{
    return m_session_factory.read([&](Session& session) {
        ResultsInputMarks marks;
        {
            auto row = session.query("SELECT coalesce(max(id), 0) FROM raw_events");
            row.step();
            marks.last_marking_id = row.column_int64(0);
        }
        // The list is queried only when newer markings exist: since 40 with a highest id of 42, it
        // holds the employees of the rows above 40, each once.
        if (since_marking_id && marks.last_marking_id > *since_marking_id) {
            auto row = session.query("SELECT DISTINCT employee_id FROM raw_events WHERE id > ?", *since_marking_id);
            while (row.step()) {
                marks.marked_since.insert(row.column_int64(0));
            }
        }
        auto row = session.query("SELECT employee_id, mark FROM valuation_input_marks");
        while (row.step()) {
            const std::int64_t employee = row.column_int64(0);
            // Row 0 holds the mark common to all employees, so it is kept out of the per-employee
            // map.
            if (employee == 0) {
                marks.shared = row.column_int64(1);
            } else {
                marks.employees.emplace(employee, row.column_int64(1));
            }
        }
        return marks;
    });
}

} // namespace velmora::persistence
