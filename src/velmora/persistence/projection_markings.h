#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// The stored time texts of markings by id: one text holding them all and a list of (id, place) ordered by id once
/// filled, instead of a text of its own a marking.
class RawTimes
{
public:
    /// Adds a text; until order() the list is only appended to.
    void add(std::int64_t id, std::string_view text);
    /// Orders the list by id; the read appends in time order, which is mostly id order already.
    void order();
    /// After order(): the text of the id, or nothing. Valid until the next add or insert.
    std::optional<std::string_view> find(std::int64_t id) const;
    /// find(), trying the entry at `hint` before searching.
    std::optional<std::string_view> find(std::int64_t id, std::size_t hint) const
    {
        if (hint < m_entries.size() && m_entries[hint].id == id) {
            return std::string_view(m_text).substr(m_entries[hint].offset, m_entries[hint].length);
        }
        return find(id);
    }
    /// After order(): adds the text unless the id has one; true when added. The list stays ordered.
    bool insert(std::int64_t id, std::string_view text);
    std::size_t size() const
    {
        return m_entries.size();
    }
    /// Characters of all the texts together.
    std::size_t text_size() const
    {
        return m_text.size();
    }

private:
    struct Entry
    {
        std::int64_t id = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    std::vector<Entry> m_entries;
    std::string m_text;
};

/// An employee's effective markings (applied corrections and voids laid over them, sorted by time then id) and each
/// one's stored time text by id.
struct ProjectionMarkings
{
    std::vector<domain::EffectiveAttendanceEvent> events;
    RawTimes raw_times;
};

/// Every marking stored in the window (compared as stored text) with its corrections: what a day's selection was
/// first defined over. The reference the bounded read below is held to.
ProjectionMarkings read_window_markings(Session& session, std::int64_t employee_id, const domain::EventWindow& window);

/// The markings the schedule-free selection of every day from `from_date` through `to_date` needs: a subset of
/// read_window_markings over the span of those days' windows such that, for each day D, its members stored inside
/// D's own window select exactly what the whole window selects. Reads from the last check-in or check-out before
/// the first day to the first one after the last day, plus the corrected markings of the span.
ProjectionMarkings read_linking_markings(Session& session,
                                         std::int64_t employee_id,
                                         const domain::LocalDate& from_date,
                                         const domain::LocalDate& to_date);

} // namespace velmora::persistence
