#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/repositories/repository_paging.h"
#include "velmora/persistence/session.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {

/// The computed columns of one day result.
struct AttendanceResultValues
{
    std::optional<std::int64_t> schedule_id;
    std::optional<domain::LocalDateTime> first_check_in;
    std::optional<domain::LocalDateTime> last_check_out;
    int worked_minutes = 0;
    int break_minutes = 0;
    int lateness_minutes = 0;
    int overtime_minutes = 0;
    domain::AttendanceStatus status = domain::AttendanceStatus::INCOMPLETE;
    std::optional<std::string> novelty_notes;
    int source_event_count = 0;
    std::string processor_version = "1.0.0";

    bool operator==(const AttendanceResultValues&) const = default;
};

/// Writes the day result of `employee_id` on `work_date` in the caller's session: a new row, or the existing one
/// overwritten in place (it keeps its id), and marks the employee's valuation inputs. Returns the stored row. Never
/// commits.
AttendanceResult upsert_attendance_result(Session& session,
                                          std::int64_t employee_id,
                                          const domain::LocalDate& work_date,
                                          const AttendanceResultValues& values,
                                          const domain::LocalDateTime& processed_at);

/// Overwrites the columns of the row with this id in the caller's session and marks its employee's valuation
/// inputs; false when there is no such row.
bool update_attendance_result(Session& session,
                              std::int64_t id,
                              const AttendanceResultValues& values,
                              const domain::LocalDateTime& processed_at);

/// update_attendance_result over many rows of one session through one prepared statement: the statement is bound
/// and stepped again for each row instead of looked up and prepared, the stamp, status and version are bound again
/// only when they change, and the times are formatted without a new text each. A row that keeps its schedule is
/// written without touching that column (no foreign-key check); one whose schedule changed takes a second, full
/// update. Lives inside the caller's transaction. Its caller marks the employees' valuation inputs
/// (mark_valuation_inputs), once for all their days.
class AttendanceResultRewriter
{
public:
    explicit AttendanceResultRewriter(Session& session);

    /// Overwrites the columns of the row with this id; false when there is no such row.
    bool rewrite(std::int64_t id, const AttendanceResultValues& values, const domain::LocalDateTime& processed_at);

private:
    /// Binds a whole number unless the same one is bound there already.
    void bind_count(int index, std::int64_t value)
    {
        auto& bound = m_counts[static_cast<std::size_t>(index)];
        if (bound != value) {
            bound.reset();
            m_statement.bind(index, value);
            bound = value;
        }
    }

    Session* m_session;
    Statement m_statement;
    // The whole numbers bound now, by parameter index: most days share their break, lateness, overtime and count.
    std::array<std::optional<std::int64_t>, 14> m_counts;
    // What is bound now for the columns that are bound again only when they change.
    std::optional<domain::LocalDateTime> m_processed_at;
    std::optional<domain::AttendanceStatus> m_status;
    std::optional<std::string> m_processor_version;
};

/// The row the table holds after the values were written for the employee and date under `id`, as a read of it
/// gives it (without relations).
AttendanceResult stored_attendance_result(std::int64_t id,
                                          std::int64_t employee_id,
                                          const domain::LocalDate& work_date,
                                          const AttendanceResultValues& values,
                                          const domain::LocalDateTime& processed_at);

/// Table `attendance_results`: one row per employee and work date, written outside a marking's unit of work.
/// `processed_at` is stamped with the clock given at construction. Lists "with relations" carry the employee and
/// the schedule, loaded in the same query. Every call is one short session of its own.
class AttendanceResultRepository
{
public:
    /// Rows are stamped with the clock's local time; without a clock, the process-wide active clock's.
    explicit AttendanceResultRepository(SessionFactory session_factory,
                                        std::shared_ptr<const support::Clock> clock = nullptr);

    /// Creates or overwrites the day's row (null values included); never leaves two rows for one day.
    AttendanceResult
    upsert(std::int64_t employee_id, const domain::LocalDate& work_date, const AttendanceResultValues& values);
    /// Sets the status of an existing day; creates nothing.
    std::optional<AttendanceResult>
    force_status(std::int64_t employee_id, const domain::LocalDate& work_date, domain::AttendanceStatus status);
    /// With relations.
    std::optional<AttendanceResult> get_by_employee_date(std::int64_t employee_id,
                                                         const domain::LocalDate& work_date) const;
    bool delete_by_employee_date(std::int64_t employee_id, const domain::LocalDate& work_date);
    /// Work date descending, then employee id; with relations.
    std::vector<AttendanceResult> list_between(const domain::LocalDate& from_date,
                                               const domain::LocalDate& to_date,
                                               std::optional<std::int64_t> employee_id = std::nullopt) const;
    /// The rows `list_between` gives, in the same order and with relations, read with only the columns of
    /// `kAttendanceDayFactsColumns` (the others keep their defaults): for readers of what a day held, many rows at
    /// a time.
    std::vector<AttendanceResult> list_day_facts_between(const domain::LocalDate& from_date,
                                                         const domain::LocalDate& to_date,
                                                         std::optional<std::int64_t> employee_id = std::nullopt) const;
    /// The rows `list_between` gives of the given employees only, in the same order; read through (employee, date),
    /// so the other employees' rows are never visited.
    std::vector<AttendanceResult> list_between_of(const domain::LocalDate& from_date,
                                                  const domain::LocalDate& to_date,
                                                  const std::set<std::int64_t>& employee_ids) const;
    /// Results of the date whose status is one of `statuses` (0 for an empty list).
    std::int64_t count_by_status(const domain::LocalDate& work_date,
                                 const std::vector<domain::AttendanceStatus>& statuses) const;
    /// Same order as `list_between`; with relations.
    RowPage<AttendanceResult> list_between_page(const domain::LocalDate& from_date,
                                                const domain::LocalDate& to_date,
                                                int page,
                                                int page_size,
                                                std::optional<std::int64_t> employee_id = std::nullopt) const;
    /// By employee id; with relations.
    std::vector<AttendanceResult> list_by_date(const domain::LocalDate& work_date) const;
    /// Days in [target - lookback, target - 1] with a check-in and no check-out, newest first; with relations.
    std::vector<AttendanceResult> list_open_rows_before(const domain::LocalDate& target_date,
                                                        int lookback_days = 180) const;
    /// Of each given employee, the newest of the rows `list_open_rows_before` gives, in the same order; with
    /// relations. Each employee's rows are read newest first through (employee, date) and the read stops at the
    /// first open one, so it does not grow with the days on file.
    std::vector<AttendanceResult> list_latest_open_rows_before(const domain::LocalDate& target_date,
                                                               int lookback_days,
                                                               const std::vector<std::int64_t>& employee_ids) const;

private:
    domain::LocalDateTime now() const;

    SessionFactory m_session_factory;
    std::shared_ptr<const support::Clock> m_clock;
};

// Development reset, inside the caller's transaction.
void delete_all_attendance_results(Session& session);

} // namespace velmora::persistence
