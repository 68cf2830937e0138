#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// Open shift and open break of an employee's marking sequence.
struct SequenceState
{
    bool shift_open = false;
    bool break_open = false;

    bool accepts(EventType type) const;
    /// The move of an accepted marking.
    void apply(EventType type);
    /// The move of a stored marking, acceptable in its own time or not: a break without an open shift is nothing.
    void replay(EventType type);
};

/// The Spanish refusal of a marking of `type` that `state` does not accept.
std::string sequence_refusal(EventType type, const SequenceState& state);

/// One stored marking as the sequence rules see it.
struct SequencedMarking
{
    std::int64_t id = 0;
    LocalDateTime time;
    EventType type = EventType::CHECK_IN;
};

/// Throws ValueError with the sequence message when a marking of `type` at `time` does not fit the stored markings
/// (given in time order), `ignore_id` left out: neither after the markings before it, nor before the ones after
/// it. A stored marking at exactly `time` counts as the earlier one.
void check_marking_sequence(const std::vector<SequencedMarking>& stored,
                            const LocalDateTime& time,
                            EventType type,
                            std::optional<std::int64_t> ignore_id = std::nullopt);

/// The kind the marking at `time` most likely is, from the stored markings (in time order) up to it.
EventType suggest_next_event_type(const std::vector<SequencedMarking>& stored,
                                  const LocalDateTime& time,
                                  std::optional<std::int64_t> ignore_id = std::nullopt);

/// Work dates every stored marking re-projects: the day before its date, then its date (a shift may cross
/// midnight, so the day before can hold its check-in).
std::vector<LocalDate> marking_projection_dates(const LocalDateTime& time);

/// Work dates a marking of the ledger (typed at the desk, or handed in by a device with a reference) re-projects,
/// ascending: from the day before its date, or from the day of a check-in it leaves open when that is earlier,
/// through its date. A check-in starts from the day before whatever is open. `last_check_in` and `last_check_out`
/// are the employee's latest stored ones at or before `time`.
/// The ledger may close a shift opened days before (a late correction at the desk), whose earlier days are valued
/// again; phone markings arrive as they happen, so their intake re-projects only `marking_projection_dates`.
std::vector<LocalDate> ledger_reprocess_dates(const LocalDateTime& time,
                                              EventType type,
                                              const std::optional<LocalDateTime>& last_check_in,
                                              const std::optional<LocalDateTime>& last_check_out);

} // namespace velmora::domain
