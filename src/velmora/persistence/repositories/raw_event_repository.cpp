/*
 * Reads the table raw_events as single markings, lists, pages and counts, and appends new markings
 * to it. The reading members get a session from the shared factory, run a SELECT and map its rows
 * through a fetch helper or a row reader. The free functions near the end work in a session the
 * caller passes in, so the same SQL serves both a larger transaction and the members that delegate
 * to them. Inserts go through one function, with or without a look-up by device and reference
 * around it. Requests to change or remove a marking end in an exception, so stored rows stay as
 * they were written.
 */
#include "velmora/persistence/repositories/raw_event_repository.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/marking_search_read.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"

namespace velmora::persistence {

namespace {

// Both counts serve as column offsets into the joined SELECT, so they are derived from the same
// column lists that build its text. A column added to a list then shifts the offsets with it.
const int kRawEventColumnCount = column_count_of(kRawEventColumns);
const int kEmployeeColumnCount = column_count_of(kEmployeeColumns);

// Built once, on first use, and shared by reference. The text ends in a blank because callers
// append their WHERE clause directly to it.
const std::string& select_plain_sql()
{
    static const std::string sql = "SELECT " + std::string(kRawEventColumns) + " FROM raw_events ";
    return sql;
}

// The marking, its employee and its registering user (absent for markings nobody registered), one row each.
const std::string& select_related_sql()
{
    // The order marking, employee, user is what fetch_related relies on when it computes its
    // offsets. Callers also write their conditions against the aliases r, e and u, so renaming one
    // breaks the clauses they append. The inner join to employees leaves out a marking whose
    // employee row does not exist.
    static const std::string sql = "SELECT " + qualify_columns(kRawEventColumns, "r") + ", " +
                                   qualify_columns(kEmployeeColumns, "e") + ", " + qualify_columns(kUserColumns, "u") +
                                   " FROM raw_events r JOIN employees e ON e.id = r.employee_id "
                                   "LEFT JOIN users u ON u.id = r.registered_by ";
    return sql;
}

// Takes the statement by value and steps it to the end. The statement must already have its values
// bound and must select the marking columns first, in the order of kRawEventColumns.
std::vector<RawEvent> fetch_plain(Statement row)
{
    std::vector<RawEvent> events;
    while (row.step()) {
        events.push_back(read_raw_event(row));
    }
    return events;
}

// Expects rows shaped by select_related_sql: the marking from column 0, the employee right after
// it, then the user.
std::vector<RawEvent> fetch_related(Statement row)
{
    std::vector<RawEvent> events;
    const int user_first = kRawEventColumnCount + kEmployeeColumnCount;
    while (row.step()) {
        auto event = read_raw_event(row);
        event.employee = read_employee(row, kRawEventColumnCount);
        // A LEFT JOIN without a match gives NULL in all the user's columns, so testing the first
        // is enough. Reading the user regardless would turn a missing one into a made-up record.
        if (!row.is_null(user_first)) {
            event.registered_user = read_user(row, user_first);
        }
        events.push_back(std::move(event));
    }
    return events;
}

std::optional<RawEvent> fetch_by_id(Session& session, std::int64_t id)
{
    auto row = session.query(select_plain_sql() + "WHERE id = ?", id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_raw_event(row);
}

// Joins employees although it only counts, so that the total covers the same markings as the page
// query, which has the same inner join.
std::int64_t count_all(Session& session)
{
    auto count = session.query("SELECT count(*) FROM raw_events r JOIN employees e ON e.id = r.employee_id");
    count.step();
    return count.column_int64(0);
}

// The ids as a JSON array, read back with json_each: one bound value whatever the page's size.
std::string id_list_json(const std::vector<std::int64_t>& ids)
{
    std::string text = "[";
    for (const std::int64_t id : ids) {
        // A size above 1 means an id already follows the opening bracket. Ids 3, 7 and 12 give
        // [3,7,12] with no trailing comma, and an empty list gives [].
        if (text.size() > 1) {
            text += ',';
        }
        text += std::to_string(id);
    }
    return text + "]";
}

// The id breaks ties between equal times. Without it, markings sharing a time could change places
// between two queries and appear on two pages or on none.
RowPage<RawEvent> unfiltered_page(Session& session, const PageWindow& window)
{
    RowPage<RawEvent> result;
    result.total = count_all(session);
    result.rows =
        fetch_related(session.query(select_related_sql() + "ORDER BY r.event_time DESC, r.id DESC LIMIT ?1 OFFSET ?2",
                                    window.limit,
                                    window.offset));
    return result;
}

// Works in two steps: the search picks the ids of one page, then the related rows are loaded for
// those ids alone. This way the joins to employee and user columns are read out only for the rows
// that will be shown.
RowPage<RawEvent> searched_page(Session& session,
                                const PageWindow& window,
                                const std::string& pattern,
                                RawEventRepository::SearchTotal wanted_total)
{
    const MarkingSearchPage found = search_marking_page(session, window, pattern);
    RowPage<RawEvent> result;
    result.total = found.total;
    result.total_exact = found.total_exact;
    // The second count runs only when the search stopped short of a full total and the caller
    // asked for the exact one. With at_least, the partial total is passed on together with its
    // false flag.
    if (!found.total_exact && wanted_total == RawEventRepository::SearchTotal::exact) {
        result.total = count_marking_matches(session, pattern);
        result.total_exact = true;
    }
    // An empty page needs no second query; the total is still returned, for instance when the
    // requested page lies past the last match.
    if (!found.rows.empty()) {
        // IN does not preserve the order of the id list, so the newest-first order has to be
        // stated again here.
        result.rows = fetch_related(session.query(select_related_sql() +
                                                      "WHERE r.id IN (SELECT value FROM json_each(?1)) "
                                                      "ORDER BY r.event_time DESC, r.id DESC",
                                                  id_list_json(found.rows)));
    }
    return result;
}

} // namespace

RawEventRepository::RawEventRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

// The marking goes to insert_raw_event unchanged. Nothing is trimmed or checked here, unlike in
// create_idempotent, so refusals come from the database.
RawEvent RawEventRepository::create(const NewRawEvent& marking) const
{
    return whatever_the_marking_search(m_session_factory, [&] {
        return m_session_factory.write([&](Session& session) { return insert_raw_event(session, marking); });
    });
}

AppendedRawEvent RawEventRepository::create_idempotent(const NewRawEvent& given) const
{
    // Works on a copy so that the trimmed texts are the ones looked up and also the ones stored.
    // If the untrimmed text were stored, a device sending " A1 " and later "A1" would end up with
    // two markings. A null field becomes an empty text here and is refused below like a blank one.
    NewRawEvent marking = given;
    marking.source_device_id = domain::trim(given.source_device_id.value_or(std::string()));
    marking.external_ref = domain::trim(given.external_ref.value_or(std::string()));
    const std::string& device = *marking.source_device_id;
    const std::string& reference = *marking.external_ref;
    if (device.empty() || reference.empty()) {
        throw domain::ValueError(kDeviceReferenceRequiredMessage);
    }
    // Answers the common repeat without attempting a write. It cannot rule out a concurrent
    // insert, which is why the catch block below repeats the look-up.
    if (auto stored = get_by_external_ref(device, reference)) {
        return {std::move(*stored), false};
    }
    try {
        return {create(marking), true};
    } catch (const DatabaseIntegrityError&) {
        // Another process stored the pair since the look-up: the unique index kept its marking, which is the answer.
        // Any other refusal (an unknown employee) finds nothing and goes on to the caller.
        if (auto stored = get_by_external_ref(device, reference)) {
            return {std::move(*stored), false};
        }
        // Rethrows the original integrity error, so the caller sees the real cause and not a
        // failed look-up.
        throw;
    }
}

// The texts are compared as given, without trimming. Since create_idempotent stores trimmed
// values, a caller looking for one of those must pass it without surrounding blanks.
std::optional<RawEvent> RawEventRepository::get_by_external_ref(std::string_view source_device_id,
                                                                std::string_view external_ref) const
{
    auto session = m_session_factory.open();
    return find_raw_event_by_external_ref(session, source_device_id, external_ref);
}

std::vector<RawEvent> RawEventRepository::list_for_employee_between(std::int64_t employee_id,
                                                                    const domain::LocalDateTime& start,
                                                                    const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    return fetch_related(session.query(select_related_sql() +
                                           "WHERE r.employee_id = ? AND r.event_time >= ? AND r.event_time <= ? "
                                           "ORDER BY r.event_time, r.id",
                                       employee_id,
                                       start,
                                       end));
}

std::vector<MarkingRow> RawEventRepository::list_rows_for_employee_between(std::int64_t employee_id,
                                                                           const domain::LocalDateTime& start,
                                                                           const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT " + std::string(kMarkingRowColumns) +
                                 " FROM raw_events WHERE employee_id = ? AND event_time >= ? AND event_time <= ? "
                                 "ORDER BY event_time, id",
                             employee_id,
                             start,
                             end);
    std::vector<MarkingRow> markings;
    while (row.step()) {
        markings.push_back(read_marking_row(row));
    }
    return markings;
}

std::vector<MarkingRow> RawEventRepository::list_rows_between(const domain::LocalDateTime& start,
                                                             const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    // Counted first (from the time index alone): the list is allocated once instead of being moved at every growth.
    auto count = session.query("SELECT count(*) FROM raw_events WHERE event_time >= ? AND event_time <= ?", start, end);
    // The count only sizes the list. The rows come from the second query, so a count that differed
    // from it would cost an extra allocation or some spare room, not a wrong result.
    std::vector<MarkingRow> markings;
    if (count.step()) {
        markings.reserve(static_cast<std::size_t>(count.column_int64(0)));
    }
    auto row = session.query("SELECT " + std::string(kMarkingRowColumns) +
                                 " FROM raw_events WHERE event_time >= ? AND event_time <= ? ORDER BY event_time, id",
                             start,
                             end);
    while (row.step()) {
        markings.push_back(read_marking_row(row));
    }
    return markings;
}

// Streams the rows of many employees and cuts them into one list per employee wherever the
// employee id changes. The callback runs while the session is still open, and for all but the last
// list while the statement is still being stepped, so a slow callback keeps both open longer. An
// employee without markings in the range causes no call.
void RawEventRepository::take_rows_of_employees_between(
    const std::vector<std::int64_t>& employee_ids,
    const domain::LocalDateTime& start,
    const domain::LocalDateTime& end,
    const std::function<void(std::vector<MarkingRow>&&)>& take) const
{
    // Ids per statement, well under SQLite's parameter limit; equal chunks reuse one prepared statement.
    constexpr std::size_t kIdsPerQuery = 500;
    // Sorting makes the employees ascend across chunks as well as inside one. Removing duplicates
    // matters too: an id repeated across a chunk boundary would be queried twice and its markings
    // delivered twice.
    std::vector<std::int64_t> ids = employee_ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // One employee's rows gathered in a buffer kept between employees, then handed over in a list of their size.
    std::vector<MarkingRow> batch;
    const auto hand_over = [&] {
        // Covers the final call when no row was found or no ids were given, so the callback does
        // not receive an empty list.
        if (batch.empty()) {
            return;
        }
        // The index orders equal times by kind; equal times are rare, and go by id.
        const auto by_time_then_id = [](const MarkingRow& a, const MarkingRow& b) {
            // Compares the time first and the id only when times are equal. Two markings at 08:00
            // with ids 12 and 9 come out as 9, 12.
            return std::tie(a.event_time, a.id) < std::tie(b.event_time, b.id);
        };
        // The query already orders by time, so the list is usually in order and one linear check
        // replaces the sort.
        if (!std::is_sorted(batch.begin(), batch.end(), by_time_then_id)) {
            std::sort(batch.begin(), batch.end(), by_time_then_id);
        }
        std::vector<MarkingRow> rows;
        rows.reserve(batch.size());
        std::move(batch.begin(), batch.end(), std::back_inserter(rows));
        // Clearing keeps the buffer's capacity for the next employee. It must happen before the
        // next row is appended, or the moved-from rows would be delivered again.
        batch.clear();
        take(std::move(rows));
    };
    auto session = m_session_factory.open();
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerQuery) {
        // The upper bound is capped at the end of the list: 1200 distinct ids give chunks of 500,
        // 500 and 200.
        const std::vector<std::int64_t> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(first),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kIdsPerQuery)));
        // The index gives this order as it is walked: no sorter.
        auto row = session.prepare("SELECT " + std::string(kMarkingRowColumns) + " FROM raw_events WHERE employee_id IN (" +
                                   placeholders(chunk.size()) +
                                   ") AND event_time >= ? AND event_time <= ? ORDER BY employee_id, event_time");
        // The ids fill the first parameters and the range follows them. With a full chunk, ids
        // take 1 to 500, the start is 501 and the end is 502.
        const int next = row.bind_values(1, chunk);
        row.bind(next, start).bind(next + 1, end);
        while (row.step()) {
            MarkingRow marking = read_marking_row(row);
            // Each list holds a single employee, so comparing with the first row is enough. The
            // buffer is not flushed between chunks; the last employee of one chunk is handed over
            // when the next chunk's first row arrives.
            if (!batch.empty() && batch.front().employee_id != marking.employee_id) {
                hand_over();
            }
            batch.push_back(std::move(marking));
        }
    }
    // The loop hands over a list only when a different employee follows, so the last one is still
    // waiting here.
    hand_over();
}

std::vector<RawEvent> RawEventRepository::list_for_employee(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    return fetch_plain(
        session.query(select_plain_sql() + "WHERE employee_id = ? ORDER BY event_time, id", employee_id));
}

// The inner query finds the time of the latest check of either kind, and the outer one returns
// everything from that time on. With checks at 08:00 and 17:00 and another marking at 18:00, the
// result is 17:00 and 18:00. The cut is by time alone, so a marking at exactly the same time as
// the check is included even if its id is lower.
std::vector<RawEvent> RawEventRepository::list_from_last_check(std::int64_t employee_id) const
{
    auto session = m_session_factory.open();
    // Both parts walk the (employee, time) index; the empty text sorts before every stored time.
    auto row = session.prepare(select_plain_sql() +
                               "WHERE employee_id = ?1 AND event_time >= coalesce((SELECT event_time FROM raw_events "
                               "WHERE employee_id = ?1 AND event_type IN (?2, ?3) "
                               "ORDER BY event_time DESC, id DESC LIMIT 1), '') "
                               "ORDER BY event_time, id");
    row.bind_all(
        employee_id, domain::to_text(domain::EventType::CHECK_IN), domain::to_text(domain::EventType::CHECK_OUT));
    return fetch_plain(std::move(row));
}

std::vector<RawEvent> RawEventRepository::list_for_sequence(std::int64_t employee_id,
                                                            const domain::LocalDateTime& moment,
                                                            std::optional<std::int64_t> ignore_id) const
{
    auto session = m_session_factory.open();
    // The namespace must be spelled out: inside the class the bare name finds this member, which
    // hides the free function.
    return persistence::list_for_sequence(session, employee_id, moment, ignore_id);
}

// The moment limits only the search for the starting check, not the list, so later markings are
// returned too. For 12:00 with checks at 08:00 and 13:00, the list starts at 08:00 and includes
// 13:00. Likewise, the ignored id cannot be the starting check but still appears in the list if
// its time falls within it, so a caller replaying the list has to skip it.
std::vector<RawEvent> list_for_sequence(Session& session,
                                        std::int64_t employee_id,
                                        const domain::LocalDateTime& moment,
                                        std::optional<std::int64_t> ignore_id)
{
    // Both parts walk the (employee, time) index; the empty text sorts before every stored time.
    auto row = session.prepare(select_plain_sql() +
                               "WHERE employee_id = ?1 AND event_time >= coalesce((SELECT event_time FROM raw_events "
                               "WHERE employee_id = ?1 AND event_time <= ?2 AND event_type IN (?3, ?4) "
                               "AND id <> ?5 ORDER BY event_time DESC, id DESC LIMIT 1), '') "
                               "ORDER BY event_time, id");
    // A missing id is bound as 0, not as null: in SQL, comparing an id with NULL is never true, so
    // no check would qualify and the whole history would be returned.
    row.bind_all(employee_id,
                 moment,
                 domain::to_text(domain::EventType::CHECK_IN),
                 domain::to_text(domain::EventType::CHECK_OUT),
                 ignore_id.value_or(0));
    return fetch_plain(std::move(row));
}

// Counts whatever range it is given; covering exactly one day is up to the caller's two bounds.
std::int64_t RawEventRepository::count_for_day(const domain::LocalDateTime& start,
                                               const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT count(*) FROM raw_events WHERE event_time >= ? AND event_time <= ?", start, end);
    row.step();
    return row.column_int64(0);
}

RowPage<RawEvent>
RawEventRepository::list_page(int page, int page_size, std::string_view search, SearchTotal total) const
{
    // The window and the pattern are worked out before the read starts. The total and the rows
    // then come from the same session. Without a pattern the list is unfiltered and the requested
    // kind of total plays no part.
    const auto window = page_window(page, page_size);
    const auto pattern = search_like_pattern(search);
    return m_session_factory.read([&](Session& session) {
        return pattern ? searched_page(session, window, *pattern, total) : unfiltered_page(session, window);
    });
}

// Builds the pattern with the same function as list_page and makes the same choice between
// filtered and unfiltered. The two must stay aligned, or a total fetched later would not fit the
// pages already shown.
std::int64_t RawEventRepository::count_page_matches(std::string_view search) const
{
    const auto pattern = search_like_pattern(search);
    return m_session_factory.read([&](Session& session) {
        if (!pattern) {
            return count_all(session);
        }
        return count_marking_matches(session, *pattern);
    });
}

std::vector<RawEvent> RawEventRepository::list_recent(int limit) const
{
    auto session = m_session_factory.open();
    // SQLite treats a negative LIMIT as no limit at all, so -1 passed through would load the whole
    // table. Raised to 0, it returns nothing.
    return fetch_related(
        session.query(select_related_sql() + "ORDER BY r.event_time DESC, r.id DESC LIMIT ?", std::max(0, limit)));
}

std::vector<RawEvent> RawEventRepository::list_recent_between(const domain::LocalDateTime& start,
                                                              const domain::LocalDateTime& end,
                                                              int limit) const
{
    auto session = m_session_factory.open();
    return fetch_related(session.query(select_related_sql() + "WHERE r.event_time >= ? AND r.event_time <= ? "
                                                              "ORDER BY r.event_time DESC, r.id DESC LIMIT ?",
                                       start,
                                       end,
                                       std::clamp(limit, 1, 100)));
}

std::vector<RawEvent> RawEventRepository::list_between(const domain::LocalDateTime& start,
                                                       const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    return fetch_related(session.query(select_related_sql() +
                                           "WHERE r.event_time >= ? AND r.event_time <= ? ORDER BY r.event_time, r.id",
                                       start,
                                       end));
}

std::vector<RawEvent> RawEventRepository::list_latest_by_employee_between(const domain::LocalDateTime& start,
                                                                          const domain::LocalDateTime& end) const
{
    // Numbers each employee's markings in the range from the newest down, then keeps position 1
    // through the join. For two markings at 17:00 with ids 40 and 41, id 41 gets position 1. The
    // range has to be applied inside the ranking; filtering afterwards would drop employees whose
    // newest marking lies outside it.
    static const std::string sql =
        "WITH ranked AS (SELECT id, row_number() OVER (PARTITION BY employee_id ORDER BY event_time DESC, id DESC) "
        "AS position FROM raw_events WHERE event_time >= ? AND event_time <= ?) " +
        select_related_sql() + "JOIN ranked k ON k.id = r.id AND k.position = 1 ORDER BY r.employee_id";
    auto session = m_session_factory.open();
    return fetch_related(session.query(sql, start, end));
}

std::optional<RawEvent> RawEventRepository::get_by_id(std::int64_t event_id) const
{
    auto session = m_session_factory.open();
    return fetch_by_id(session, event_id);
}

LastCheckTimestamps RawEventRepository::get_last_check_timestamps(std::int64_t employee_id,
                                                                  const domain::LocalDateTime& moment) const
{
    auto session = m_session_factory.open();
    return last_check_timestamps(session, employee_id, moment);
}

// The two times are found independently, so the check-out may be older than the check-in, as for
// someone who has come in today and last left yesterday.
LastCheckTimestamps
last_check_timestamps(Session& session, std::int64_t employee_id, const domain::LocalDateTime& moment)
{
    // Each kind on its own, ordered like every marking list (time, then id) so both use the (employee, time) index.
    auto row = session.query(
        "SELECT (SELECT event_time FROM raw_events WHERE employee_id = ?1 AND event_type = ?3 AND event_time <= ?2 "
        "ORDER BY event_time DESC, id DESC LIMIT 1), "
        "(SELECT event_time FROM raw_events WHERE employee_id = ?1 AND event_type = ?4 AND event_time <= ?2 "
        "ORDER BY event_time DESC, id DESC LIMIT 1)",
        employee_id,
        moment,
        domain::to_text(domain::EventType::CHECK_IN),
        domain::to_text(domain::EventType::CHECK_OUT));
    // A SELECT made only of scalar subqueries yields exactly one row. A kind with no marking gives
    // NULL in its column, which becomes an empty optional.
    row.step();
    return {row.column_optional_date_time(0), row.column_optional_date_time(1)};
}

// Throws before any session is opened, which is why the parameters are left unnamed.
void RawEventRepository::update(
    std::int64_t, std::int64_t, const domain::LocalDateTime&, domain::EventType, const std::optional<std::string>&)
{
    throw std::runtime_error(kRawEventUpdateRefusedMessage);
}

void RawEventRepository::delete_(std::int64_t)
{
    throw std::runtime_error(kRawEventDeleteRefusedMessage);
}

// RETURNING gives back the row as stored, including the columns the database fills in such as the
// new id, without a second query. Committing is left to whoever owns the session.
RawEvent insert_raw_event(Session& session, const NewRawEvent& marking)
{
    auto row = session.query("INSERT INTO raw_events (employee_id, event_time, event_type, method, observation, "
                             "registered_by, source_device_id, external_ref) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                             "RETURNING " +
                                 std::string(kRawEventColumns),
                             marking.employee_id,
                             marking.event_time,
                             domain::to_text(marking.event_type),
                             domain::to_text(marking.method),
                             marking.observation,
                             marking.registered_by,
                             marking.source_device_id,
                             marking.external_ref);
    row.step();
    // The row is copied out before stepping on, because the next step ends access to its columns.
    RawEvent stored = read_raw_event(row);
    // SQLite regards a statement as finished only when a step yields no further row, so stepping
    // on completes the insert here, before control returns to the caller's transaction.
    while (row.step()) {
    }
    return stored;
}

// Equality never matches NULL, so markings stored without a device or reference are not found by
// this query. One step is enough, since the unique index allows a pair only once.
std::optional<RawEvent>
find_raw_event_by_external_ref(Session& session, std::string_view source_device_id, std::string_view external_ref)
{
    auto row = session.query(
        select_plain_sql() + "WHERE source_device_id = ? AND external_ref = ?", source_device_id, external_ref);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_raw_event(row);
}

// Counts the table without the join to employees that count_all uses, so it includes each stored
// row whether or not its employee exists.
std::int64_t count_raw_events(Session& session)
{
    auto row = session.query("SELECT count(*) FROM raw_events");
    row.step();
    return row.column_int64(0);
}

} // namespace velmora::persistence
