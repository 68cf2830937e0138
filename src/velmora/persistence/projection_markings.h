#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// An employee's effective markings (applied corrections and voids laid over them, sorted by time then id) and each
/// one's stored time text by id.
struct ProjectionMarkings
{
    std::vector<domain::EffectiveAttendanceEvent> events;
    std::map<std::int64_t, std::string> raw_times;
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
