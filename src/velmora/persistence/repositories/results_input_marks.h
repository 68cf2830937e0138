#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// A fingerprint of what the valued cycles of a date range are computed from, read in one snapshot, so that a
/// reload can tell which employees' rows may have changed since an earlier read, whichever process wrote. Markings
/// are append-only: the highest marking id stands for all of them, and the employees marked since an earlier read
/// are listed. Every other input is hashed whole, row by row.
struct ResultsInputMarks
{
    /// The highest raw marking id on file (0 for none).
    std::int64_t last_marking_id = 0;
    /// Settings, schedules and the employees' own rows: inputs of every employee's rows at once.
    std::uint64_t shared = 0;
    /// Each employee's day results around the range, corrections (requests and applied), leaves and schedule
    /// assignments; an employee with none of them is absent.
    std::unordered_map<std::int64_t, std::uint64_t> employees;
    /// Employees with a marking stored after the `since` id the read was given.
    std::set<std::int64_t> marked_since;
};

/// Reads `ResultsInputMarks`. The day results read are those from `from_date` to `to_date`, both included.
class ResultsInputMarksReader
{
public:
    explicit ResultsInputMarksReader(SessionFactory session_factory);

    ResultsInputMarks read(const domain::LocalDate& from_date,
                           const domain::LocalDate& to_date,
                           std::int64_t since_marking_id) const;

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence
