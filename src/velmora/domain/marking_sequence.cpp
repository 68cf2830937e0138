/*
 * Decides whether a marking fits an employee's sequence of shifts and breaks, suggests the next
 * kind, and lists the work dates to project again. The checks and suggestions run a two-flag state
 * over stored markings: earlier ones are replayed leniently, while the new marking and those after
 * it must be accepted strictly. Stored markings must arrive in time order, because nothing here
 * sorts them.
 */
#include "velmora/domain/marking_sequence.h"

#include <algorithm>

#include "velmora/domain/errors.h"

namespace velmora::domain {
namespace {

std::string seconds_text(const LocalDateTime& moment)
{
    return format_date(moment.date) + " " + format_time(time_of(moment)).substr(0, 8);
}

std::string type_text(EventType type)
{
    return std::string(to_text(type));
}

} // namespace

// A check-out is accepted while a break is still open, and apply then closes both. A break end
// looks only at the break flag, which is enough because a break opens only inside an open shift,
// provided apply follows accepts or goes through replay.
bool SequenceState::accepts(EventType type) const
{
    switch (type) {
    case EventType::CHECK_IN:
        return !shift_open;
    case EventType::CHECK_OUT:
        return shift_open;
    case EventType::BREAK_START:
        return shift_open && !break_open;
    case EventType::BREAK_END:
        return break_open;
    }
    return false;
}

void SequenceState::apply(EventType type)
{
    switch (type) {
    case EventType::CHECK_IN:
        shift_open = true;
        // Replay can meet a check-in while an earlier shift and break are still open; clearing the
        // flag keeps the old break out of the new shift.
        break_open = false;
        break;
    case EventType::CHECK_OUT:
        shift_open = false;
        break_open = false;
        break;
    case EventType::BREAK_START:
        break_open = true;
        break;
    case EventType::BREAK_END:
        break_open = false;
        break;
    }
}

void SequenceState::replay(EventType type)
{
    // Only a break start needs this guard, since it would set break_open with no shift. A stray
    // check-out or break end merely clears flags, and a repeated check-in just starts the shift
    // anew.
    if (type == EventType::BREAK_START && !shift_open) {
        return;
    }
    apply(type);
}

std::string sequence_refusal(EventType type, const SequenceState& state)
{
    switch (type) {
    case EventType::CHECK_IN:
        return "No puedes registrar otro CHECK_IN sin cerrar la jornada anterior con CHECK_OUT.";
    case EventType::CHECK_OUT:
        return "No puedes registrar CHECK_OUT sin un CHECK_IN abierto.";
    case EventType::BREAK_START:
        return state.break_open ? "No puedes registrar otro BREAK_START sin cerrar el descanso anterior con BREAK_END."
                                : "No puedes registrar BREAK_START sin un CHECK_IN abierto.";
    case EventType::BREAK_END:
        return "No puedes registrar BREAK_END sin un BREAK_START abierto.";
    }
    return "Tipo de evento inválido";
}

void check_marking_sequence(const std::vector<SequencedMarking>& stored,
                            const LocalDateTime& time,
                            EventType type,
                            std::optional<std::int64_t> ignore_id)
{
    SequenceState state;
    std::vector<const SequencedMarking*> following;
    for (const auto& marking : stored) {
        if (ignore_id && marking.id == *ignore_id) {
            continue;
        }
        if (marking.time <= time) {
            // Replay never refuses, so irregular markings already stored before this time do not
            // by themselves block a new one.
            state.replay(marking.type);
        } else {
            following.push_back(&marking);
        }
    }
    if (!state.accepts(type)) {
        throw ValueError(sequence_refusal(type, state));
    }
    // The new marking must move the state before the later ones are tested. With a check-in at
    // 08:00 and a check-out at 17:00 stored, a new check-out at 12:00 is accepted itself, but
    // closes the shift and makes the 17:00 one a duplicate.
    state.apply(type);
    for (const auto* marking : following) {
        if (!state.accepts(marking->type)) {
            const std::string when = seconds_text(marking->time);
            if (marking->type == type) {
                throw ValueError("Esta marcación dejaría un " + type_text(type) +
                                 " duplicado antes de cerrar la secuencia (conflicto con " + when + ").");
            }
            throw ValueError("Esta marcación dejaría una secuencia inválida antes del evento " +
                             type_text(marking->type) + " de " + when + ".");
        }
        state.apply(marking->type);
    }
}

EventType suggest_next_event_type(const std::vector<SequencedMarking>& stored,
                                  const LocalDateTime& time,
                                  std::optional<std::int64_t> ignore_id)
{
    SequenceState state;
    std::optional<EventType> last;
    for (const auto& marking : stored) {
        if ((ignore_id && marking.id == *ignore_id) || marking.time > time) {
            continue;
        }
        state.replay(marking.type);
        // The last kind is kept beside the state because the flags are the same after a check-in
        // and after a finished break.
        last = marking.type;
    }
    if (state.break_open) {
        return EventType::BREAK_END;
    }
    if (state.shift_open) {
        // One break per shift is assumed: after a check-in the suggestion is BREAK_START, after a
        // BREAK_END it is CHECK_OUT.
        return last == EventType::BREAK_END ? EventType::CHECK_OUT : EventType::BREAK_START;
    }
    return EventType::CHECK_IN;
}

std::vector<LocalDate> marking_projection_dates(const LocalDateTime& time)
{
    return {add_days(time.date, -1), time.date};
}

std::vector<LocalDate> ledger_reprocess_dates(const LocalDateTime& time,
                                              EventType type,
                                              const std::optional<LocalDateTime>& last_check_in,
                                              const std::optional<LocalDateTime>& last_check_out)
{
    LocalDate first = add_days(time.date, -1);
    // The check-in counts as open only when strictly later than the last check-out; at equal times
    // the shift is taken as closed. A check-out on the 5th for a check-in on the 2nd yields the
    // 2nd, 3rd, 4th and 5th.
    if (type != EventType::CHECK_IN && last_check_in && (!last_check_out || *last_check_in > *last_check_out)) {
        // Taking the minimum keeps the day before in the list when the open check-in is from the
        // same day.
        first = std::min(first, last_check_in->date);
    }
    std::vector<LocalDate> dates;
    for (LocalDate day = first; day <= time.date; day = add_days(day, 1)) {
        dates.push_back(day);
    }
    return dates;
}

} // namespace velmora::domain
