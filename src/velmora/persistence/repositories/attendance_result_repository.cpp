#include "velmora/persistence/repositories/attendance_result_repository.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/results_input_marks.h"

namespace velmora::persistence {

namespace {

constexpr std::size_t kIdsPerQuery = 500;

// The result columns only, of the rows whose employee exists: the employees and schedules the rows name are read
// afterwards, once each, instead of a copy joined to every row (see `attach_relations`).
const std::string& select_related_sql()
{
    static const std::string sql = "SELECT " + qualify_columns(kAttendanceResultColumns, "r") +
                                   " FROM attendance_results r JOIN employees e ON e.id = r.employee_id ";
    return sql;
}

/// The rows of `table` with the given ids, by id, each read once and shared.
template <typename T, typename Read>
std::map<std::int64_t, std::shared_ptr<const T>> read_shared_by_ids(
    Session& session, std::string_view table, std::string_view columns, const std::set<std::int64_t>& wanted, Read read)
{
    const std::vector<std::int64_t> ids(wanted.begin(), wanted.end());
    std::map<std::int64_t, std::shared_ptr<const T>> out;
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerQuery) {
        const std::vector<std::int64_t> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(first),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kIdsPerQuery)));
        auto row = session.prepare("SELECT " + std::string(columns) + " FROM " + std::string(table) + " WHERE id IN (" +
                                   placeholders(chunk.size()) + ")");
        row.bind_values(1, chunk);
        while (row.step()) {
            T value = read(row, 0);
            const std::int64_t id = value.id;
            out.emplace(id, std::make_shared<const T>(std::move(value)));
        }
    }
    return out;
}

/// Gives every row its employee and its schedule (none when the row names none or a missing one), shared by the
/// rows naming the same; a row whose employee is missing is left out, as the join with the employees left it out.
void attach_relations(Session& session, std::vector<AttendanceResult>& rows)
{
    std::set<std::int64_t> employee_ids;
    std::set<std::int64_t> schedule_ids;
    for (const auto& row : rows) {
        employee_ids.insert(row.employee_id);
        if (row.schedule_id) {
            schedule_ids.insert(*row.schedule_id);
        }
    }
    const auto employees =
        read_shared_by_ids<Employee>(session, "employees", kEmployeeColumns, employee_ids, read_employee);
    const auto schedules = read_shared_by_ids<WorkSchedule>(
        session, "work_schedules", kWorkScheduleColumns, schedule_ids, read_work_schedule);
    for (auto& row : rows) {
        const auto employee = employees.find(row.employee_id);
        if (employee != employees.end()) {
            row.employee = SharedRelation<Employee>(employee->second);
        }
        if (row.schedule_id) {
            const auto schedule = schedules.find(*row.schedule_id);
            if (schedule != schedules.end()) {
                row.schedule = SharedRelation<WorkSchedule>(schedule->second);
            }
        }
    }
    std::erase_if(rows, [](const AttendanceResult& row) { return !row.employee; });
}

/// Rows already by date put in `kRangeOrder` within each date. A date's rows come from the index by id, which need
/// not follow the employees, so positions are sorted and each row moved at most twice.
void order_each_date_by_employee(std::vector<AttendanceResult>& rows)
{
    const auto out_of_order = std::adjacent_find(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.work_date == b.work_date && b.employee_id < a.employee_id;
    });
    if (out_of_order == rows.end()) {
        return;
    }
    // (employee, position) of every row, sorted date by date.
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        order.emplace_back(rows[i].employee_id, i);
    }
    for (std::size_t begin = 0; begin < rows.size();) {
        std::size_t end = begin + 1;
        while (end < rows.size() && rows[end].work_date == rows[begin].work_date) {
            ++end;
        }
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
    }
    // Put in that order in place, following each cycle of the permutation: a second list of the rows would be
    // fresh memory at every read.
    std::vector<bool> placed(rows.size(), false);
    for (std::size_t start = 0; start < rows.size(); ++start) {
        if (placed[start] || order[start].second == start) {
            continue;
        }
        AttendanceResult held = std::move(rows[start]);
        std::size_t at = start;
        while (order[at].second != start) {
            rows[at] = std::move(rows[order[at].second]);
            placed[at] = true;
            at = order[at].second;
        }
        rows[at] = std::move(held);
        placed[at] = true;
    }
}

/// Appends the rows to `results` without their relations.
void fetch_into(Statement row, std::vector<AttendanceResult>& results)
{
    while (row.step()) {
        results.push_back(read_attendance_result(row));
    }
}

/// The rows with their relations; run inside a read transaction, so both reads see one state.
std::vector<AttendanceResult> fetch_related(Session& session, Statement row)
{
    std::vector<AttendanceResult> results;
    fetch_into(std::move(row), results);
    attach_relations(session, results);
    return results;
}

/// Runs `sql` (the employee filter with ?1 from, ?2 to, ?3 the employee) for each of `employee_ids` and orders the
/// rows as `kRangeOrder` does: work date descending, then employee id.
std::vector<AttendanceResult> fetch_each_employee(Session& session,
                                                  const std::string& sql,
                                                  const domain::LocalDate& from_date,
                                                  const domain::LocalDate& to_date,
                                                  const std::vector<std::int64_t>& employee_ids)
{
    std::vector<AttendanceResult> rows;
    for (const std::int64_t id : employee_ids) {
        auto row = session.prepare(sql);
        row.bind(1, from_date).bind(2, to_date).bind(3, id);
        fetch_into(std::move(row), rows);
    }
    attach_relations(session, rows);
    // Ordered through their positions, so each row moves once.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&rows](std::size_t left, std::size_t right) {
        const AttendanceResult& a = rows[left];
        const AttendanceResult& b = rows[right];
        return std::tie(b.work_date, a.employee_id) < std::tie(a.work_date, b.employee_id);
    });
    std::vector<AttendanceResult> ordered;
    ordered.reserve(rows.size());
    for (const std::size_t index : order) {
        ordered.push_back(std::move(rows[index]));
    }
    return ordered;
}

std::optional<AttendanceResult>
fetch_plain(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    auto row = session.query("SELECT " + std::string(kAttendanceResultColumns) +
                                 " FROM attendance_results WHERE employee_id = ? AND work_date = ?",
                             employee_id,
                             work_date);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_attendance_result(row);
}

// ?1 from, ?2 to, and ?3 the employee in the filter of one employee. Two texts rather than "(?3 IS NULL OR ...)",
// which the planner cannot serve from the (employee_id, work_date) index, so one employee's range would scan the
// whole company's dates.
constexpr std::string_view kRangeFilter = "WHERE r.work_date >= ?1 AND r.work_date <= ?2 ";
constexpr std::string_view kEmployeeRangeFilter =
    "WHERE r.employee_id = ?3 AND r.work_date >= ?1 AND r.work_date <= ?2 ";
constexpr std::string_view kRangeOrder = "ORDER BY r.work_date DESC, r.employee_id ";

std::string_view range_filter(const std::optional<std::int64_t>& employee_id)
{
    return employee_id ? kEmployeeRangeFilter : kRangeFilter;
}

/// Binds ?1 and ?2, and ?3 when one employee is asked for.
Statement& bind_range(Statement& statement,
                      const domain::LocalDate& from_date,
                      const domain::LocalDate& to_date,
                      const std::optional<std::int64_t>& employee_id)
{
    statement.bind(1, from_date).bind(2, to_date);
    if (employee_id) {
        statement.bind(3, *employee_id);
    }
    return statement;
}

/// An empty list with room for every result in the range, counted first from an index, so it is allocated once
/// instead of growing.
std::vector<AttendanceResult> reserved_for_range(Session& session,
                                                 const domain::LocalDate& from_date,
                                                 const domain::LocalDate& to_date,
                                                 const std::optional<std::int64_t>& employee_id)
{
    auto count = session.prepare("SELECT count(*) FROM attendance_results r " + std::string(range_filter(employee_id)));
    std::vector<AttendanceResult> results;
    if (bind_range(count, from_date, to_date, employee_id).step()) {
        results.reserve(static_cast<std::size_t>(count.column_int64(0)));
    }
    return results;
}

// Binds the columns in with_result_columns' order, then the id as ?13.
constexpr std::string_view kUpdateResultById =
    "UPDATE attendance_results SET schedule_id = ?, first_check_in = ?, last_check_out = ?, "
    "worked_minutes = ?, break_minutes = ?, lateness_minutes = ?, overtime_minutes = ?, "
    "status = ?, novelty_notes = ?, source_event_count = ?, processed_at = ?, "
    "processor_version = ? WHERE id = ? RETURNING employee_id";

// kUpdateResultById for a row that keeps its schedule, with the same bindings: it leaves the column alone, so
// SQLite needs neither the schedule's foreign-key check nor the statement journal that check opens. A row whose
// schedule differs is not matched.
constexpr std::string_view kUpdateResultKeepingSchedule =
    "UPDATE attendance_results SET first_check_in = ?2, last_check_out = ?3, "
    "worked_minutes = ?4, break_minutes = ?5, lateness_minutes = ?6, overtime_minutes = ?7, "
    "status = ?8, novelty_notes = ?9, source_event_count = ?10, processed_at = ?11, "
    "processor_version = ?12 WHERE id = ?13 AND schedule_id IS ?1";

// The stored columns of a day's values, from schedule_id to processor_version, in the order both writes bind them.
template <typename Write>
decltype(auto)
with_result_columns(const AttendanceResultValues& values, const domain::LocalDateTime& processed_at, Write&& write)
{
    return write(values.schedule_id,
                 values.first_check_in,
                 values.last_check_out,
                 values.worked_minutes,
                 values.break_minutes,
                 values.lateness_minutes,
                 values.overtime_minutes,
                 domain::to_text(values.status),
                 values.novelty_notes,
                 values.source_event_count,
                 processed_at,
                 values.processor_version);
}

} // namespace

AttendanceResult upsert_attendance_result(Session& session,
                                          std::int64_t employee_id,
                                          const domain::LocalDate& work_date,
                                          const AttendanceResultValues& values,
                                          const domain::LocalDateTime& processed_at)
{
    // One statement: a day written twice (also by two writers at once) keeps one row, the last writer's, and its id.
    auto row = with_result_columns(values, processed_at, [&](const auto&... columns) {
        return session.query(
            "INSERT INTO attendance_results (employee_id, work_date, schedule_id, first_check_in, last_check_out, "
            "worked_minutes, break_minutes, lateness_minutes, overtime_minutes, status, novelty_notes, "
            "source_event_count, processed_at, processor_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (employee_id, work_date) DO UPDATE SET schedule_id = excluded.schedule_id, "
            "first_check_in = excluded.first_check_in, last_check_out = excluded.last_check_out, "
            "worked_minutes = excluded.worked_minutes, break_minutes = excluded.break_minutes, "
            "lateness_minutes = excluded.lateness_minutes, overtime_minutes = excluded.overtime_minutes, "
            "status = excluded.status, novelty_notes = excluded.novelty_notes, "
            "source_event_count = excluded.source_event_count, processed_at = excluded.processed_at, "
            "processor_version = excluded.processor_version RETURNING " +
                std::string(kAttendanceResultColumns),
            employee_id,
            work_date,
            columns...);
    });
    row.step();
    AttendanceResult stored = read_attendance_result(row);
    // Run the statement to its end so the write is complete before the session goes on.
    while (row.step()) {
    }
    // A day overwritten in place is seen by no trigger.
    mark_valuation_inputs(session, employee_id);
    return stored;
}

bool update_attendance_result(Session& session,
                              std::int64_t id,
                              const AttendanceResultValues& values,
                              const domain::LocalDateTime& processed_at)
{
    // The employee and the date stay, so none of the table's three indexes is touched.
    std::optional<std::int64_t> employee_id;
    with_result_columns(values, processed_at, [&](const auto&... columns) {
        auto row = session.query(kUpdateResultById, columns..., id);
        while (row.step()) {
            employee_id = row.column_int64(0);
        }
    });
    if (!employee_id) {
        return false;
    }
    mark_valuation_inputs(session, *employee_id);
    return true;
}

AttendanceResultRewriter::AttendanceResultRewriter(Session& session)
    : m_session(&session)
    , m_statement(session.prepare(kUpdateResultKeepingSchedule))
{}

bool AttendanceResultRewriter::rewrite(std::int64_t id,
                                       const AttendanceResultValues& values,
                                       const domain::LocalDateTime& processed_at)
{
    // Bindings outlive a reset, so a value bound for an earlier row serves this one when it is the same.
    m_statement.reset();
    if (m_processed_at != processed_at) {
        m_processed_at.reset();
        m_statement.bind(11, processed_at);
        m_processed_at = processed_at;
    }
    m_statement.bind(1, values.schedule_id);
    m_statement.bind(2, values.first_check_in);
    m_statement.bind(3, values.last_check_out);
    bind_count(4, values.worked_minutes);
    bind_count(5, values.break_minutes);
    bind_count(6, values.lateness_minutes);
    bind_count(7, values.overtime_minutes);
    // Most days of a run share their status and every one its version: each is bound again only when it changes.
    if (m_status != values.status) {
        m_status.reset();
        m_statement.bind(8, domain::to_text(values.status));
        m_status = values.status;
    }
    m_statement.bind(9, values.novelty_notes);
    bind_count(10, values.source_event_count);
    if (m_processor_version != values.processor_version) {
        m_processor_version.reset();
        m_statement.bind(12, values.processor_version);
        m_processor_version = values.processor_version;
    }
    m_statement.bind(13, id);
    if (m_statement.execute() > 0) {
        return true;
    }
    // A new schedule for the day, or no such row.
    return update_attendance_result(*m_session, id, values, processed_at);
}

AttendanceResult stored_attendance_result(std::int64_t id,
                                          std::int64_t employee_id,
                                          const domain::LocalDate& work_date,
                                          const AttendanceResultValues& values,
                                          const domain::LocalDateTime& processed_at)
{
    AttendanceResult row;
    row.id = id;
    row.employee_id = employee_id;
    row.work_date = work_date;
    row.schedule_id = values.schedule_id;
    row.first_check_in = values.first_check_in;
    row.last_check_out = values.last_check_out;
    row.worked_minutes = values.worked_minutes;
    row.break_minutes = values.break_minutes;
    row.lateness_minutes = values.lateness_minutes;
    row.overtime_minutes = values.overtime_minutes;
    row.status = values.status;
    row.novelty_notes = values.novelty_notes;
    row.source_event_count = values.source_event_count;
    row.processed_at = processed_at;
    row.processor_version = values.processor_version;
    return row;
}

AttendanceResultRepository::AttendanceResultRepository(SessionFactory session_factory,
                                                       std::shared_ptr<const support::Clock> clock)
    : m_session_factory(std::move(session_factory))
    , m_clock(clock ? std::move(clock) : support::active_clock())
{}

domain::LocalDateTime AttendanceResultRepository::now() const
{
    return m_clock->local_now();
}

AttendanceResult AttendanceResultRepository::upsert(std::int64_t employee_id,
                                                    const domain::LocalDate& work_date,
                                                    const AttendanceResultValues& values)
{
    const auto processed_at = now();
    return m_session_factory.write([&](Session& session) {
        return upsert_attendance_result(session, employee_id, work_date, values, processed_at);
    });
}

std::optional<AttendanceResult> AttendanceResultRepository::force_status(std::int64_t employee_id,
                                                                         const domain::LocalDate& work_date,
                                                                         domain::AttendanceStatus status)
{
    const auto processed_at = now();
    return m_session_factory.write([&](Session& session) -> std::optional<AttendanceResult> {
        const int changed = session.execute(
            "UPDATE attendance_results SET status = ?, processed_at = ? WHERE employee_id = ? AND work_date = ?",
            domain::to_text(status),
            processed_at,
            employee_id,
            work_date);
        if (changed == 0) {
            return std::nullopt;
        }
        mark_valuation_inputs(session, employee_id);
        return fetch_plain(session, employee_id, work_date);
    });
}

std::optional<AttendanceResult>
AttendanceResultRepository::get_by_employee_date(std::int64_t employee_id, const domain::LocalDate& work_date) const
{
    auto results = m_session_factory.read([&](Session& session) {
        return fetch_related(session,
                             session.query(select_related_sql() + "WHERE r.employee_id = ? AND r.work_date = ?",
                                           employee_id,
                                           work_date));
    });
    if (results.empty()) {
        return std::nullopt;
    }
    return std::move(results.front());
}

bool AttendanceResultRepository::delete_by_employee_date(std::int64_t employee_id, const domain::LocalDate& work_date)
{
    return m_session_factory.write([&](Session& session) {
        return session.execute("DELETE FROM attendance_results WHERE employee_id = ? AND work_date = ?",
                               employee_id,
                               work_date) > 0;
    });
}

std::vector<AttendanceResult> AttendanceResultRepository::list_between(const domain::LocalDate& from_date,
                                                                       const domain::LocalDate& to_date,
                                                                       std::optional<std::int64_t> employee_id) const
{
    return m_session_factory.read([&](Session& session) {
        std::vector<AttendanceResult> results = reserved_for_range(session, from_date, to_date, employee_id);
        auto rows =
            session.prepare(select_related_sql() + std::string(range_filter(employee_id)) + std::string(kRangeOrder));
        bind_range(rows, from_date, to_date, employee_id);
        fetch_into(std::move(rows), results);
        attach_relations(session, results);
        return results;
    });
}

std::vector<AttendanceResult> AttendanceResultRepository::list_day_facts_between(
    const domain::LocalDate& from_date, const domain::LocalDate& to_date, std::optional<std::int64_t> employee_id) const
{
    return m_session_factory.read([&](Session& session) {
        std::vector<AttendanceResult> results = reserved_for_range(session, from_date, to_date, employee_id);
        // No join with the employees: `attach_relations` leaves out the rows of a missing employee, as the join
        // does, without a lookup per row.
        static const std::string select =
            "SELECT " + qualify_columns(kAttendanceDayFactsColumns, "r") + " FROM attendance_results r ";
        // By date alone, which the date index gives walked backwards; each date's few rows are put in employee
        // order here instead of a sorter over every row.
        auto rows = session.prepare(select + std::string(range_filter(employee_id)) + "ORDER BY r.work_date DESC");
        bind_range(rows, from_date, to_date, employee_id);
        while (rows.step()) {
            results.push_back(read_attendance_day_facts(rows));
        }
        order_each_date_by_employee(results);
        attach_relations(session, results);
        return results;
    });
}

std::int64_t AttendanceResultRepository::count_by_status(const domain::LocalDate& work_date,
                                                         const std::vector<domain::AttendanceStatus>& statuses) const
{
    if (statuses.empty()) {
        return 0;
    }
    std::vector<std::string> texts;
    texts.reserve(statuses.size());
    for (const auto status : statuses) {
        texts.emplace_back(domain::to_text(status));
    }
    auto session = m_session_factory.open();
    auto row = session.prepare("SELECT count(*) FROM attendance_results WHERE work_date = ? AND status IN (" +
                               placeholders(texts.size()) + ")");
    row.bind(1, work_date);
    row.bind_values(2, texts);
    row.step();
    return row.column_int64(0);
}

RowPage<AttendanceResult> AttendanceResultRepository::list_between_page(const domain::LocalDate& from_date,
                                                                        const domain::LocalDate& to_date,
                                                                        int page,
                                                                        int page_size,
                                                                        std::optional<std::int64_t> employee_id) const
{
    const auto window = page_window(page, page_size);
    return m_session_factory.read([&](Session& session) {
        RowPage<AttendanceResult> result;
        auto count =
            session.prepare("SELECT count(*) FROM attendance_results r " + std::string(range_filter(employee_id)));
        bind_range(count, from_date, to_date, employee_id).step();
        result.total = count.column_int64(0);
        auto rows = session.prepare(select_related_sql() + std::string(range_filter(employee_id)) +
                                    std::string(kRangeOrder) + "LIMIT ?4 OFFSET ?5");
        bind_range(rows, from_date, to_date, employee_id).bind(4, window.limit).bind(5, window.offset);
        result.rows = fetch_related(session, std::move(rows));
        return result;
    });
}

std::vector<AttendanceResult> AttendanceResultRepository::list_by_date(const domain::LocalDate& work_date) const
{
    return m_session_factory.read([&](Session& session) {
        return fetch_related(
            session, session.query(select_related_sql() + "WHERE r.work_date = ? ORDER BY r.employee_id", work_date));
    });
}

std::vector<AttendanceResult> AttendanceResultRepository::list_open_rows_before(const domain::LocalDate& target_date,
                                                                                int lookback_days) const
{
    if (lookback_days <= 0) {
        return {};
    }
    // The window stays inside the calendar, like every date the table holds.
    const auto start =
        domain::clamp_to_calendar(domain::at_midnight(domain::add_days(target_date, -lookback_days))).date;
    const auto end = domain::add_days(target_date, -1);
    return m_session_factory.read([&](Session& session) {
        return fetch_related(session,
                             session.query(select_related_sql() +
                                               "WHERE r.work_date >= ? AND r.work_date <= ? "
                                               "AND r.first_check_in IS NOT NULL AND r.last_check_out IS NULL " +
                                               std::string(kRangeOrder),
                                           start,
                                           end));
    });
}

std::vector<AttendanceResult> AttendanceResultRepository::list_latest_open_rows_before(
    const domain::LocalDate& target_date, int lookback_days, const std::vector<std::int64_t>& employee_ids) const
{
    if (lookback_days <= 0 || employee_ids.empty()) {
        return {};
    }
    const auto start =
        domain::clamp_to_calendar(domain::at_midnight(domain::add_days(target_date, -lookback_days))).date;
    const auto end = domain::add_days(target_date, -1);
    std::vector<std::int64_t> ids = employee_ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return m_session_factory.read([&](Session& session) {
        return fetch_each_employee(session,
                                   select_related_sql() + std::string(kEmployeeRangeFilter) +
                                       "AND r.first_check_in IS NOT NULL AND r.last_check_out IS NULL "
                                       "ORDER BY r.work_date DESC LIMIT 1",
                                   start,
                                   end,
                                   ids);
    });
}

std::vector<AttendanceResult>
AttendanceResultRepository::list_between_of(const domain::LocalDate& from_date,
                                            const domain::LocalDate& to_date,
                                            const std::set<std::int64_t>& employee_ids) const
{
    if (to_date < from_date || employee_ids.empty()) {
        return {};
    }
    return m_session_factory.read([&](Session& session) {
        return fetch_each_employee(session,
                                   select_related_sql() + std::string(kEmployeeRangeFilter) + std::string(kRangeOrder),
                                   from_date,
                                   to_date,
                                   {employee_ids.begin(), employee_ids.end()});
    });
}

void delete_all_attendance_results(Session& session)
{
    session.execute("DELETE FROM attendance_results");
}

} // namespace velmora::persistence
