#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// An employee's latest check-in and check-out among the markings no applied correction or void touches.
struct UncorrectedCheckTimes
{
    std::optional<domain::LocalDateTime> last_check_in;
    std::optional<domain::LocalDateTime> last_check_out;
};

/// Company-wide reads of the live dashboard: each call answers for many employees at once, so a summary costs the
/// same few queries whatever the company's size. Every call is one short session of its own; ranges are inclusive.
class DashboardReadRepository
{
public:
    explicit DashboardReadRepository(SessionFactory session_factory);

    /// For each given employee with such markings: the latest raw CHECK_IN and CHECK_OUT inside the range that no
    /// applied correction or void targets (those are read with `list_corrected_markings_between`).
    std::map<std::int64_t, UncorrectedCheckTimes>
    latest_uncorrected_check_times(const std::vector<std::int64_t>& employee_ids,
                                   const domain::LocalDateTime& start,
                                   const domain::LocalDateTime& end) const;

    /// Every employee's id, ascending.
    std::vector<std::int64_t> list_employee_ids() const;

    /// Raw markings of every employee inside the range, by time then id, without relations.
    std::vector<MarkingRow> list_markings_between(const domain::LocalDateTime& start,
                                                const domain::LocalDateTime& end) const;

    /// Raw markings inside the range (any employee) that an applied correction or void targets, by time then id,
    /// without relations.
    std::vector<MarkingRow> list_corrected_markings_between(const domain::LocalDateTime& start,
                                                          const domain::LocalDateTime& end) const;

    /// Stored values of the settings keys "<prefix>|<employee id>|<week start>" of one week, by employee id.
    std::map<std::int64_t, std::string> list_weekly_setting_values(const std::string& key_prefix,
                                                                   const domain::LocalDate& week_start) const;

    /// Employees with an active leave period overlapping [from_date, to_date].
    std::set<std::int64_t> employees_with_leave_between(const domain::LocalDate& from_date,
                                                        const domain::LocalDate& to_date) const;

private:
    SessionFactory m_session_factory;
};

} // namespace velmora::persistence
