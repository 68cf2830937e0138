#include "velmora/persistence/repositories/results_input_marks.h"

#include <string_view>
#include <utility>

namespace velmora::persistence {

namespace {

constexpr std::uint64_t kHashStart = 14695981039346656037ULL;
constexpr std::uint64_t kHashPrime = 1099511628211ULL;

void hash_bytes(std::uint64_t& hash, std::string_view bytes)
{
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * kHashPrime;
    }
}

/// Every column of the row from `first` on, as stored; NULL and an empty text hash apart.
void hash_row(std::uint64_t& hash, const Statement& row, int first)
{
    const int columns = row.column_count();
    for (int column = first; column < columns; ++column) {
        if (row.is_null(column)) {
            hash_bytes(hash, std::string_view("\x01N", 2));
        } else {
            const std::string_view text = row.column_text_view(column);
            hash_bytes(hash, std::string_view("\x02", 1));
            hash_bytes(hash, text);
            const auto length = static_cast<std::uint64_t>(text.size());
            hash_bytes(hash, std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
        }
    }
}

/// Mixes each row of `row` (employee id in column 0, then the columns hashed) into its employee's mark. A row's
/// hash is added, so the order the rows come in does not matter.
void add_employee_rows(std::unordered_map<std::int64_t, std::uint64_t>& marks, Statement row, std::uint64_t table)
{
    while (row.step()) {
        std::uint64_t hash = kHashStart ^ table;
        hash_row(hash, row, 1);
        marks[row.column_int64(0)] += hash * kHashPrime;
    }
}

void add_shared_rows(std::uint64_t& mark, Statement row, std::uint64_t table)
{
    while (row.step()) {
        std::uint64_t hash = kHashStart ^ table;
        hash_row(hash, row, 0);
        mark += hash * kHashPrime;
    }
}

} // namespace

ResultsInputMarksReader::ResultsInputMarksReader(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

ResultsInputMarks ResultsInputMarksReader::read(const domain::LocalDate& from_date,
                                                const domain::LocalDate& to_date,
                                                std::int64_t since_marking_id) const
{
    return m_session_factory.read([&](Session& session) {
        ResultsInputMarks marks;
        {
            auto row = session.query("SELECT coalesce(max(id), 0) FROM raw_events");
            row.step();
            marks.last_marking_id = row.column_int64(0);
        }
        if (marks.last_marking_id > since_marking_id) {
            auto row = session.query("SELECT DISTINCT employee_id FROM raw_events WHERE id > ?", since_marking_id);
            while (row.step()) {
                marks.marked_since.insert(row.column_int64(0));
            }
        }
        // The settings' stamps change with a save of the same value; only what they hold counts.
        add_shared_rows(marks.shared, session.query("SELECT key, value FROM app_settings"), 1);
        add_shared_rows(marks.shared, session.query("SELECT * FROM work_schedules"), 2);
        // What the rows show of an employee and what the valuation reads of it; not the photo, which is large.
        add_shared_rows(marks.shared,
                        session.query("SELECT id, employee_id, full_name, employment_starts_on, employment_ends_on, "
                                      "schedule_free_workdays_per_week, observed_sunday_mode, "
                                      "observed_sunday_fixed_weekday, is_active FROM employees"),
                        3);
        add_employee_rows(marks.employees,
                          session.query("SELECT employee_id, work_date, schedule_id, first_check_in, last_check_out, "
                                        "worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, "
                                        "novelty_notes, source_event_count FROM attendance_results "
                                        "WHERE work_date BETWEEN ? AND ?",
                                        from_date,
                                        to_date),
                          4);
        add_employee_rows(
            marks.employees, session.query("SELECT employee_id, * FROM attendance_adjustment_requests"), 5);
        add_employee_rows(marks.employees, session.query("SELECT employee_id, * FROM adjustments"), 6);
        add_employee_rows(marks.employees, session.query("SELECT employee_id, * FROM employee_leave_periods"), 7);
        add_employee_rows(
            marks.employees, session.query("SELECT employee_id, * FROM employee_schedule_assignments"), 8);
        return marks;
    });
}

} // namespace velmora::persistence
