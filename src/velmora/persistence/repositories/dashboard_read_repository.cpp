/*
 * Reads attendance, settings and leave for many employees at once, leaving the combining to SQL
 * where it can. Two of the methods split the markings of a range with the same subquery of
 * corrected ids: one skips those markings and keeps the latest check times, the other returns just
 * those markings as rows. Both therefore share the meaning of parameters 1 to 5, and a change to
 * that numbering touches both. Nothing here writes to the database.
 */
#include "velmora/persistence/repositories/dashboard_read_repository.h"

#include <algorithm>
#include <charconv>

#include "velmora/domain/attendance_enums.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::persistence {

namespace {

// Limits how many parameters one statement needs, since SQLite caps them. Each id takes one
// parameter on top of the seven fixed ones, so a full chunk uses 507.
constexpr std::size_t kIdsPerQuery = 500;

// Parameters 1..5 of the queries below: the applied corrections and voids that change a marking.
constexpr const char* kCorrectedMarkingIds = "SELECT a.target_raw_event_id FROM adjustments a "
                                             "WHERE a.target_raw_event_id IS NOT NULL AND a.status = ?3 "
                                             "AND a.adjustment_type IN (?4, ?5)";

// Builds a query that puts the ids in a small table c and runs two correlated subqueries per id,
// one for each event type. The id_count must be at least 1, because VALUES needs a row. The IS NOT
// NULL test in the shared subquery matters here: a single NULL among the excluded ids would make
// NOT IN reject all markings.
std::string latest_check_sql(std::size_t id_count)
{
    std::string values;
    // Ids are numbered from 8 because 1 to 7 are taken; two ids give "(?8), (?9)". The caller
    // binds its ids from index 8 to match.
    for (std::size_t i = 0; i < id_count; ++i) {
        values += (i == 0 ? "(?" : ", (?") + std::to_string(8 + i) + ")";
    }
    // Walks each employee's markings backwards through (employee_id, event_time) and stops at the first match.
    // GCC 12 false positive with precompiled headers: a bounds error inside std::string's inlined copy.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
    const std::string latest = std::string("SELECT r.event_time FROM raw_events r WHERE r.employee_id = c.id "
                                           "AND r.event_time >= ?1 AND r.event_time <= ?2 AND r.id NOT IN (") +
                               kCorrectedMarkingIds + ") AND r.event_type = ";
#pragma GCC diagnostic pop
    // The text in latest stops right after "r.event_type = ", so it can be used twice, completed
    // by ?6 for check-ins and ?7 for check-outs. Of two markings with the same time, the higher id
    // wins.
    return "WITH c(id) AS (VALUES " + values + ") SELECT c.id, (" + latest +
           "?6 ORDER BY r.event_time DESC, r.id DESC LIMIT 1), (" + latest +
           "?7 ORDER BY r.event_time DESC, r.id DESC LIMIT 1) FROM c";
}

// Fills the three parameters inside kCorrectedMarkingIds, so each statement that embeds that text
// needs this call. Left unbound they would be NULL in SQLite, the comparisons would match nothing,
// and no marking would count as corrected.
void bind_correction_kinds(Statement& statement)
{
    statement.bind(3, domain::to_text(domain::AdjustmentStatus::APPLIED));
    statement.bind(4, domain::to_text(domain::AdjustmentType::EVENT_CORRECTION));
    statement.bind(5, domain::to_text(domain::AdjustmentType::EVENT_VOID));
}

} // namespace

DashboardReadRepository::DashboardReadRepository(SessionFactory session_factory)
    : m_session_factory(std::move(session_factory))
{}

std::map<std::int64_t, UncorrectedCheckTimes>
DashboardReadRepository::latest_uncorrected_check_times(const std::vector<std::int64_t>& employee_ids,
                                                        const domain::LocalDateTime& start,
                                                        const domain::LocalDateTime& end) const
{
    std::vector<std::int64_t> ids = employee_ids;
    // std::unique removes only neighbouring duplicates, hence the sort first: 7, 3, 7 becomes 3,
    // 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::map<std::int64_t, UncorrectedCheckTimes> out;
    if (ids.empty()) {
        return out;
    }
    auto session = m_session_factory.open();
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerQuery) {
        // The end is clamped for the last chunk. With 1200 ids the third pass starts at 1000 and
        // ends at min(1200, 1500), which gives 200 ids.
        const std::vector<std::int64_t> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(first),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kIdsPerQuery)));
        auto row = session.prepare(latest_check_sql(chunk.size()));
        row.bind(1, start);
        row.bind(2, end);
        bind_correction_kinds(row);
        row.bind(6, domain::to_text(domain::EventType::CHECK_IN));
        row.bind(7, domain::to_text(domain::EventType::CHECK_OUT));
        row.bind_values(8, chunk);
        while (row.step()) {
            UncorrectedCheckTimes times{row.column_optional_date_time(1), row.column_optional_date_time(2)};
            // The query returns a row for each id, even when both subqueries find nothing. Such
            // rows are dropped, so an employee in the map has at least one of the two times.
            if (times.last_check_in || times.last_check_out) {
                out.emplace(row.column_int64(0), times);
            }
        }
    }
    return out;
}

std::vector<std::int64_t> DashboardReadRepository::list_employee_ids() const
{
    auto session = m_session_factory.open();
    auto row = session.query("SELECT id FROM employees ORDER BY id");
    std::vector<std::int64_t> ids;
    while (row.step()) {
        ids.push_back(row.column_int64(0));
    }
    return ids;
}

std::vector<MarkingRow> DashboardReadRepository::list_markings_between(const domain::LocalDateTime& start,
                                                                     const domain::LocalDateTime& end) const
{
    return RawEventRepository(m_session_factory).list_rows_between(start, end);
}

std::vector<MarkingRow> DashboardReadRepository::list_corrected_markings_between(const domain::LocalDateTime& start,
                                                                               const domain::LocalDateTime& end) const
{
    auto session = m_session_factory.open();
    // Uses IN where the latest-times query uses NOT IN. The event type is not filtered, so
    // targeted markings of other types are returned as well.
    auto row = session.prepare("SELECT " + std::string(kMarkingRowColumns) +
                               " FROM raw_events WHERE event_time >= ?1 AND event_time <= ?2 AND id IN (" +
                               kCorrectedMarkingIds + ") ORDER BY event_time, id");
    row.bind(1, start);
    row.bind(2, end);
    bind_correction_kinds(row);
    std::vector<MarkingRow> events;
    while (row.step()) {
        events.push_back(read_marking_row(row));
    }
    return events;
}

std::map<std::int64_t, std::string>
DashboardReadRepository::list_weekly_setting_values(const std::string& key_prefix,
                                                    const domain::LocalDate& week_start) const
{
    // The employee id is what remains between head and tail. With head "p|" and tail "|W", the key
    // "p|42|W" has 6 characters, and 6 - 2 - 2 leaves the 2 characters "42".
    const std::string head = key_prefix + "|";
    const std::string tail = "|" + domain::format_date(week_start);
    auto session = m_session_factory.open();
    // A key range rather than LIKE: the prefix may hold LIKE wildcards such as "_".
    auto row = session.query(
        "SELECT key, value FROM app_settings WHERE key >= ? AND key < ? ORDER BY key", head, key_prefix + "}");
    std::map<std::int64_t, std::string> out;
    while (row.step()) {
        const std::string key = row.column_text(0);
        // The length test comes first because head and tail could share one bar: "p|W" both starts
        // with "p|" and ends with "|W", yet holds no id. Its 3 characters do not exceed 2 + 2, so
        // it is skipped.
        if (key.size() <= head.size() + tail.size() || !key.starts_with(head) || !key.ends_with(tail)) {
            continue;
        }
        const std::string id_text = key.substr(head.size(), key.size() - head.size() - tail.size());
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
        // The whole text has to be a number. "42x" stops at the x and is skipped, and so is a
        // value too large for 64 bits.
        if (error != std::errc() || end != id_text.data() + id_text.size()) {
            continue;
        }
        // emplace keeps the first value for an id. Keys "007" and "7" both parse to 7, and the one
        // sorted first by key stays.
        out.emplace(id, row.column_text(1));
    }
    return out;
}

std::set<std::int64_t> DashboardReadRepository::employees_with_leave_between(const domain::LocalDate& from_date,
                                                                             const domain::LocalDate& to_date) const
{
    auto session = m_session_factory.open();
    // Two ranges overlap when each starts no later than the other ends, which is why to_date is
    // bound before from_date. Leave from the 10th to the 12th matches a range from the 12th to the
    // 15th, since 10 <= 15 and 12 >= 12.
    auto row = session.query("SELECT DISTINCT employee_id FROM employee_leave_periods "
                             "WHERE is_active = 1 AND starts_on <= ? AND ends_on >= ?",
                             to_date,
                             from_date);
    std::set<std::int64_t> out;
    while (row.step()) {
        out.insert(row.column_int64(0));
    }
    return out;
}

} // namespace velmora::persistence
