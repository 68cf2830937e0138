#include "velmora/persistence/projection_markings.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "velmora/domain/attendance_enums.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {

namespace {

std::string_view applied_text()
{
    return domain::to_text(domain::AdjustmentStatus::APPLIED);
}

std::string_view correction_text()
{
    return domain::to_text(domain::AdjustmentType::EVENT_CORRECTION);
}

std::string_view void_text()
{
    return domain::to_text(domain::AdjustmentType::EVENT_VOID);
}

/// Reads a marking row of (id, employee_id, event_time, event_type, observation) from column `first` on.
domain::EffectiveAttendanceEvent marking_from_row(const Statement& row, int first)
{
    return domain::effective_event_from_raw(row.column_int64(first),
                                            row.column_int64(first + 1),
                                            row.column_date_time(first + 2),
                                            row.column_text_view(first + 3),
                                            row.column_optional_text(first + 4));
}

/// Appends the employee's markings stored in [from, to] (compared as text) and records their stored times.
void read_stored_markings(Session& session,
                          std::int64_t employee_id,
                          const std::string& from,
                          const std::string& to,
                          std::vector<domain::EffectiveAttendanceEvent>& events,
                          RawTimes& raw_times)
{
    // In the index's order alone: ordering equal times by id too would sort every read in a temporary tree, and the
    // markings are put in time then id order once their corrections are laid over them.
    auto row = session.query("SELECT id, event_time, event_type, observation FROM raw_events "
                             "WHERE employee_id = ? AND event_time >= ? AND event_time <= ? ORDER BY event_time",
                             employee_id,
                             from,
                             to);
    while (row.step()) {
        // The stored time is fetched once, for its text and its value; a text that is no time throws as the
        // column's own reading does.
        const std::int64_t id = row.column_int64(0);
        const std::string_view time_text = row.column_text_view(1);
        const auto time = domain::parse_date_time(time_text);
        // Copied before the other columns are read.
        raw_times.add(id, time_text);
        events.push_back(domain::effective_event_from_raw(id,
                                                          employee_id,
                                                          time ? *time : row.column_date_time(1),
                                                          row.column_text_view(2),
                                                          row.column_optional_text(3)));
    }
    raw_times.order();
}

bool closes_or_opens(std::string_view stored_kind)
{
    const domain::EventType kind = domain::event_type_from_text(stored_kind);
    return kind == domain::EventType::CHECK_IN || kind == domain::EventType::CHECK_OUT;
}

/// The stored time text of the nearest uncorrected check-in or check-out inside [from, to], walking the employee's
/// (employee, time) index backwards or forwards; nothing when there is none. Markings of one time give one text
/// whichever of them is found first, so they are walked in the index's order.
std::optional<std::string> seek_check(Session& session,
                                      std::int64_t employee_id,
                                      const std::string& from,
                                      const std::string& to,
                                      bool backwards,
                                      const std::set<std::int64_t>& corrected)
{
    auto row = backwards ? session.query("SELECT id, event_time, event_type FROM raw_events WHERE employee_id = ? "
                                         "AND event_time >= ? AND event_time < ? ORDER BY event_time DESC",
                                         employee_id,
                                         from,
                                         to)
                         : session.query("SELECT id, event_time, event_type FROM raw_events WHERE employee_id = ? "
                                         "AND event_time >= ? AND event_time <= ? ORDER BY event_time",
                                         employee_id,
                                         from,
                                         to);
    while (row.step()) {
        if (!corrected.contains(row.column_int64(0)) && closes_or_opens(row.column_text_view(2))) {
            return row.column_text(1);
        }
    }
    return std::nullopt;
}

/// The applied corrections and voids laid over the stored markings, in time then id order. Without any, the overlay
/// would only order the markings (each id is read once), which mostly arrive in that order already.
std::vector<domain::EffectiveAttendanceEvent> effective_markings(std::vector<domain::EffectiveAttendanceEvent> events,
                                                                 const std::vector<Adjustment>& applied)
{
    if (!applied.empty()) {
        return domain::apply_approved_event_adjustments(
            events, domain::decode_approved_event_adjustments(to_event_adjustment_rows(applied)));
    }
    domain::sort_by_time_then_id(events);
    return events;
}

} // namespace

void RawTimes::add(std::int64_t id, std::string_view text)
{
    m_entries.push_back(Entry{id, m_text.size(), text.size()});
    m_text.append(text);
}

void RawTimes::order()
{
    const auto by_id = [](const Entry& left, const Entry& right) {
        return left.id < right.id;
    };
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), by_id)) {
        std::sort(m_entries.begin(), m_entries.end(), by_id);
    }
}

std::optional<std::string_view> RawTimes::find(std::int64_t id) const
{
    const auto found = std::lower_bound(
        m_entries.begin(), m_entries.end(), id, [](const Entry& entry, std::int64_t key) { return entry.id < key; });
    if (found == m_entries.end() || found->id != id) {
        return std::nullopt;
    }
    return std::string_view(m_text).substr(found->offset, found->length);
}

bool RawTimes::insert(std::int64_t id, std::string_view text)
{
    const auto at = std::lower_bound(
        m_entries.begin(), m_entries.end(), id, [](const Entry& entry, std::int64_t key) { return entry.id < key; });
    if (at != m_entries.end() && at->id == id) {
        return false;
    }
    m_entries.insert(at, Entry{id, m_text.size(), text.size()});
    m_text.append(text);
    return true;
}

ProjectionMarkings read_window_markings(Session& session, std::int64_t employee_id, const domain::EventWindow& window)
{
    ProjectionMarkings markings;
    std::vector<domain::EffectiveAttendanceEvent> events;
    read_stored_markings(session,
                         employee_id,
                         domain::format_storage(window.start),
                         domain::format_storage(window.end),
                         events,
                         markings.raw_times);
    if (events.empty()) {
        return markings;
    }
    // The markings are named by the same window instead of an IN list, which may hold hundreds of ids.
    std::vector<Adjustment> applied;
    auto row = session.query("SELECT " + std::string(kAdjustmentColumns) +
                                 " FROM adjustments WHERE status = ?4 AND adjustment_type IN (?5, ?6) AND "
                                 "target_raw_event_id IN (SELECT id FROM raw_events WHERE employee_id = ?1 AND "
                                 "event_time >= ?2 AND event_time <= ?3) ORDER BY approved_at, id",
                             employee_id,
                             window.start,
                             window.end,
                             applied_text(),
                             correction_text(),
                             void_text());
    while (row.step()) {
        applied.push_back(read_adjustment(row));
    }
    markings.events = effective_markings(std::move(events), applied);
    return markings;
}

// Why the bounded read selects what the whole window selects, day D by day D of the range (W(D) its window):
// - Before D 00:00 the selection only asks whether the latest effective check-in is later than the latest effective
//   check-out. From D 00:00 on it walks the markings in time order and has ended once it has passed the first
//   check-in or check-out at or after D+1 00:00 (it stops there, or right after it without keeping anything when
//   that check-out closes a shift carried into D).
// - An uncorrected marking counts at its stored time and kind. Let s be the latest uncorrected check-in or check-out
//   of W(D) before D, e the first one of W(D) from D+1 on. Keep every corrected marking of W(D) (wherever its
//   correction moved it, voids included) and every marking stored in [s, e]: before D, the kind found at s keeps
//   its latest time and the other kind's latest is kept too or lies before s, where it cannot change the answer;
//   from D on, the markings up to e are all there, and the walk has ended by e. Without s nothing uncorrected before
//   D is a check-in or check-out, so none is needed; without e everything to the window's end is read.
// - Over a range, s of a later day is either at or after s(from) or, lying before `from`, is s(from) itself; e of an
//   earlier day is likewise at or before e(to). The caller keeps only each day's own window.
// - Corrected markings are found through their corrections by employee: the approval stores the marking's own
//   employee, and neither markings nor corrections are ever updated. Stored times are storage texts, whose text
//   order is time order, as the window's own comparison assumes.
ProjectionMarkings read_linking_markings(Session& session,
                                         std::int64_t employee_id,
                                         const domain::LocalDate& from_date,
                                         const domain::LocalDate& to_date)
{
    const std::string span_start = domain::format_storage(domain::build_schedule_free_window(from_date).start);
    const std::string span_end = domain::format_storage(domain::build_schedule_free_window(to_date).end);

    std::vector<Adjustment> applied;
    std::set<std::int64_t> corrected;
    std::vector<std::pair<std::string, domain::EffectiveAttendanceEvent>> corrected_markings;
    {
        // CROSS JOIN keeps SQLite from walking the markings of the span to reach their few corrections. The two
        // kinds are compared one by one: an IN list would build a temporary table on every read.
        static const std::string sql = "SELECT " + qualify_columns(kAdjustmentColumns, "a") +
                                       ", r.id, r.employee_id, r.event_time, r.event_type, r.observation "
                                       "FROM adjustments a CROSS JOIN raw_events r ON r.id = a.target_raw_event_id "
                                       "WHERE a.employee_id = ?1 AND a.status = ?4 "
                                       "AND (a.adjustment_type = ?5 OR a.adjustment_type = ?6) "
                                       "AND r.employee_id = ?1 AND r.event_time >= ?2 AND r.event_time <= ?3 "
                                       "ORDER BY a.approved_at, a.id";
        auto row =
            session.query(sql, employee_id, span_start, span_end, applied_text(), correction_text(), void_text());
        constexpr int kMarking = 16;
        while (row.step()) {
            applied.push_back(read_adjustment(row));
            if (corrected.insert(row.column_int64(kMarking)).second) {
                corrected_markings.emplace_back(row.column_text(kMarking + 2), marking_from_row(row, kMarking));
            }
        }
    }

    const std::string first_day = domain::format_storage(domain::at_midnight(from_date));
    const std::string after_last_day =
        domain::format_storage(domain::clamp_to_calendar(domain::at_midnight(domain::add_days(to_date, 1))));
    const std::string low =
        seek_check(session, employee_id, span_start, first_day, true, corrected).value_or(first_day);
    const std::string high =
        seek_check(session, employee_id, after_last_day, span_end, false, corrected).value_or(span_end);

    ProjectionMarkings markings;
    std::vector<domain::EffectiveAttendanceEvent> events;
    read_stored_markings(session, employee_id, low, high, events, markings.raw_times);
    for (auto& [raw_time, event] : corrected_markings) {
        if (markings.raw_times.insert(event.original_event_id, raw_time)) {
            events.push_back(std::move(event));
        }
    }
    if (events.empty()) {
        return markings;
    }
    markings.events = effective_markings(std::move(events), applied);
    return markings;
}

} // namespace velmora::persistence
