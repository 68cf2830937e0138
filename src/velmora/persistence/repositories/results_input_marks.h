#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// What the valued cycles are computed from, as marks read in one snapshot, so that a reload can tell which
/// employees' rows may have changed since an earlier read, whichever process wrote, without reading the inputs
/// themselves. Markings are append-only: the highest marking id stands for all of them, and the employees marked
/// since an earlier read are listed. Every other input leaves a new random mark, in the writer's own transaction,
/// on the employee it concerns (table valuation_input_marks, kept by triggers and by the writers that store a day
/// result): equal marks, equal inputs.
struct ResultsInputMarks
{
    /// The highest raw marking id on file (0 for none).
    std::int64_t last_marking_id = 0;
    /// Settings, schedules and who the company is: inputs of every employee's rows at once.
    std::int64_t shared = 0;
    /// Each employee's own mark: day results, corrections (requests and applied), leaves, schedule assignments and
    /// the employee's valued fields. An employee none of whose inputs was written since the marks began is absent.
    std::unordered_map<std::int64_t, std::int64_t> employees;
    /// Employees with a marking stored after the `since` id the read was given (none listed without one).
    std::set<std::int64_t> marked_since;
    /// The application's time when the marks were read: open cycles are valued up to it and the rest days inferred
    /// for the current week follow its date. The reader leaves it unset; the report service whose clock the
    /// valuation reads sets it.
    domain::LocalDateTime now;
};

/// Gives the employee's valuation inputs a new mark inside the caller's transaction. The triggers of
/// valuation_input_marks see every write of the inputs but a day result stored or updated, whose writers mark its
/// employee with this.
void mark_valuation_inputs(Session& session, std::int64_t employee_id);

/// Reads `ResultsInputMarks`: a handful of rows per employee at most, never the inputs themselves.
class ResultsInputMarksReader
{
public:
    explicit ResultsInputMarksReader(SessionFactory session_factory);

    ResultsInputMarks read(std::optional<std::int64_t> since_marking_id) const;

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence
