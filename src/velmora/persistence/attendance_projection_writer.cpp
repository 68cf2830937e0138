#include "velmora/persistence/attendance_projection_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "velmora/domain/attendance_adjustments.h"
#include "velmora/domain/attendance_interpretation.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/labour_law.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"

namespace velmora::persistence {

namespace {

constexpr std::string_view kMaxShiftHours = "max_shift_hours";
constexpr std::string_view kMaxBreakMinutes = "max_break_minutes";
constexpr std::string_view kInformativeOnly = "schedule_informative_only_mode";
constexpr std::string_view kWorkdaysPerWeek = "workdays_per_week";
constexpr std::string_view kWeeklyHoursLimit = "weekly_hours_limit";
constexpr std::string_view kCutoverDate = "weekly_hours_cutover_date";
constexpr std::string_view kBeforeCutover = "weekly_hours_before_cutover";
constexpr std::string_view kAfterCutover = "weekly_hours_after_cutover";

constexpr domain::LocalDate kDefaultCutover{2026, 7, 15};

/// The stored texts of the settings the projection reads; a key without a row is absent.
class DaySettings
{
public:
    static DaySettings read(Session& session)
    {
        DaySettings settings;
        auto row = session.query("SELECT key, value FROM app_settings WHERE key IN (?, ?, ?, ?, ?, ?, ?, ?)",
                                 kMaxShiftHours,
                                 kMaxBreakMinutes,
                                 kInformativeOnly,
                                 kWorkdaysPerWeek,
                                 kWeeklyHoursLimit,
                                 kCutoverDate,
                                 kBeforeCutover,
                                 kAfterCutover);
        while (row.step()) {
            settings.m_values.emplace(row.column_text(0), row.column_text(1));
        }
        return settings;
    }

    /// The text read as a decimal number and truncated toward zero; anything else gives the fallback.
    std::int64_t whole(std::string_view key, std::int64_t fallback) const
    {
        const auto* text = find(key);
        if (text == nullptr) {
            return fallback;
        }
        std::string trimmed = domain::trim(*text);
        std::string_view digits = trimmed;
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
            if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
                return fallback;
            }
        }
        double value = 0.0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
            return fallback;
        }
        // Values no count of hours or minutes can reach fall back instead of overflowing.
        if (std::fabs(value) >= 1e15) {
            return fallback;
        }
        return static_cast<std::int64_t>(std::trunc(value));
    }

    /// True for "1", "on", "yes" and "true" (trimmed, any case); the fallback only when the row is missing.
    bool flag(std::string_view key, bool fallback) const
    {
        const auto* text = find(key);
        if (text == nullptr) {
            return fallback;
        }
        const std::string value = domain::to_lower_ascii(domain::trim(*text));
        return value == "1" || value == "on" || value == "yes" || value == "true";
    }

    domain::LocalDate date(std::string_view key, const domain::LocalDate& fallback) const
    {
        const auto* text = find(key);
        if (text == nullptr) {
            return fallback;
        }
        return domain::parse_date(domain::trim(*text)).value_or(fallback);
    }

private:
    const std::string* find(std::string_view key) const
    {
        const auto found = m_values.find(std::string(key));
        return found == m_values.end() ? nullptr : &found->second;
    }

    std::map<std::string, std::string> m_values;
};

std::optional<Employee> read_employee_row(Session& session, std::int64_t employee_id)
{
    auto row = session.query("SELECT " + std::string(kEmployeeColumns) + " FROM employees WHERE id = ?", employee_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_employee(row);
}

/// The schedule of the assignment covering the date, active or not: latest start, then the most recently created.
std::optional<WorkSchedule>
read_day_schedule(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    auto row = session.query("SELECT " + qualify_columns(kWorkScheduleColumns, "s") +
                                 " FROM employee_schedule_assignments a JOIN work_schedules s ON s.id = a.schedule_id "
                                 "WHERE a.employee_id = ?1 AND a.starts_on <= ?2 "
                                 "AND (a.ends_on IS NULL OR a.ends_on >= ?2) "
                                 "ORDER BY a.starts_on DESC, a.id DESC LIMIT 1",
                             employee_id,
                             work_date);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_work_schedule(row);
}

/// The employee's markings in the window with the applied corrections and voids laid over them.
std::vector<domain::EffectiveAttendanceEvent>
read_effective_events(Session& session, std::int64_t employee_id, const domain::EventWindow& window)
{
    std::vector<domain::EffectiveAttendanceEvent> events;
    {
        auto row = session.query("SELECT id, employee_id, event_time, event_type, observation FROM raw_events "
                                 "WHERE employee_id = ? AND event_time >= ? AND event_time <= ? "
                                 "ORDER BY event_time, id",
                                 employee_id,
                                 window.start,
                                 window.end);
        while (row.step()) {
            events.push_back(domain::effective_event_from_raw(row.column_int64(0),
                                                              row.column_int64(1),
                                                              row.column_date_time(2),
                                                              row.column_text(3),
                                                              row.column_optional_text(4)));
        }
    }
    if (events.empty()) {
        return events;
    }
    // The markings are named by the same window instead of an IN list, which may hold hundreds of ids.
    std::vector<domain::EventAdjustmentRow> rows;
    auto row =
        session.query("SELECT id, request_id, target_raw_event_id, adjustment_type, status, approved_at, new_value "
                      "FROM adjustments WHERE status = ?4 AND adjustment_type IN (?5, ?6) AND target_raw_event_id IN "
                      "(SELECT id FROM raw_events WHERE employee_id = ?1 AND event_time >= ?2 AND event_time <= ?3) "
                      "ORDER BY approved_at, id",
                      employee_id,
                      window.start,
                      window.end,
                      domain::to_text(domain::AdjustmentStatus::APPLIED),
                      domain::to_text(domain::AdjustmentType::EVENT_CORRECTION),
                      domain::to_text(domain::AdjustmentType::EVENT_VOID));
    while (row.step()) {
        domain::EventAdjustmentRow adjustment;
        adjustment.id = row.column_int64(0);
        adjustment.request_id = row.column_optional_int64(1);
        adjustment.target_raw_event_id = row.column_optional_int64(2);
        adjustment.adjustment_type = row.column_text(3);
        adjustment.status = row.column_text(4);
        adjustment.approved_at = row.column_optional_date_time(5);
        adjustment.new_value = row.column_optional_text(6);
        rows.push_back(std::move(adjustment));
    }
    return domain::apply_approved_event_adjustments(events, domain::decode_approved_event_adjustments(rows));
}

std::int64_t count_pending_requests(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    auto row = session.query("SELECT count(*) FROM attendance_adjustment_requests "
                             "WHERE employee_id = ? AND work_date = ? AND status = ?",
                             employee_id,
                             work_date,
                             domain::to_text(domain::AdjustmentStatus::PENDING));
    row.step();
    return row.column_int64(0);
}

/// Worked minutes stored from the Monday of the date's week through the day before, as the transaction sees them.
std::int64_t prior_week_minutes(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    auto row = session.query("SELECT coalesce(sum(worked_minutes), 0) FROM attendance_results "
                             "WHERE employee_id = ? AND work_date >= ? AND work_date < ?",
                             employee_id,
                             domain::week_start(work_date),
                             work_date);
    row.step();
    return row.column_int64(0);
}

std::int64_t schedule_free_overtime(Session& session,
                                    const DaySettings& settings,
                                    const Employee& employee,
                                    const domain::LocalDate& work_date,
                                    std::int64_t worked_minutes)
{
    std::int64_t limit_hours = settings.whole(kWeeklyHoursLimit, 0);
    if (limit_hours <= 0) {
        limit_hours = domain::weekly_hours_limit_by_date(work_date,
                                                         settings.date(kCutoverDate, kDefaultCutover),
                                                         settings.whole(kBeforeCutover, 44),
                                                         settings.whole(kAfterCutover, 42));
    }
    const std::int64_t limit = limit_hours * 60;
    const std::optional<std::int64_t> configured =
        employee.schedule_free_workdays_per_week
            ? std::optional<std::int64_t>(*employee.schedule_free_workdays_per_week)
            : std::nullopt;
    const int workdays = domain::resolve_employee_workdays_per_week(configured, settings.whole(kWorkdaysPerWeek, 6));
    return domain::schedule_free_overtime_minutes(
        worked_minutes, limit, workdays, prior_week_minutes(session, employee.id, work_date));
}

} // namespace

AttendanceProjectionWriter::AttendanceProjectionWriter(LocalNow now, ProjectionDefaults defaults)
    : m_now(std::move(now))
    , m_defaults(std::move(defaults))
{}

std::optional<AttendanceResult> AttendanceProjectionWriter::project_day(Session& session,
                                                                        std::int64_t employee_id,
                                                                        const domain::LocalDate& work_date) const
{
    const DaySettings settings = DaySettings::read(session);
    const std::int64_t max_shift_hours = settings.whole(kMaxShiftHours, m_defaults.max_shift_hours);
    const std::int64_t max_break_minutes = settings.whole(kMaxBreakMinutes, m_defaults.max_break_minutes);
    const bool informative_only = settings.flag(kInformativeOnly, false);

    const auto employee = read_employee_row(session, employee_id);
    if (!employee) {
        throw domain::ValueError("Empleado no encontrado");
    }
    const auto schedule = read_day_schedule(session, employee_id, work_date);
    const bool schedule_free = informative_only || !schedule;

    const auto effective = read_effective_events(session, employee_id, domain::build_schedule_free_window(work_date));
    const auto kept = domain::select_schedule_free_events_for_day(effective, work_date);
    const std::int64_t pending = count_pending_requests(session, employee_id, work_date);

    if (kept.empty() && pending == 0) {
        session.execute(
            "DELETE FROM attendance_results WHERE employee_id = ? AND work_date = ?", employee_id, work_date);
        return std::nullopt;
    }

    const bool allow_multiple_breaks = schedule_free || schedule->allow_multiple_breaks;
    const auto interpretation = domain::interpret_attendance_events(kept, std::nullopt, allow_multiple_breaks);
    const std::int64_t worked = interpretation.worked_minutes();
    const std::int64_t breaks = interpretation.break_minutes();

    std::vector<std::string> notes;
    for (const auto& issue : interpretation.issues()) {
        notes.push_back(issue.display());
    }

    std::int64_t lateness = 0;
    std::int64_t overtime = 0;
    if (schedule_free) {
        overtime = schedule_free_overtime(session, settings, *employee, work_date, worked);
    } else {
        const auto first_check_in = interpretation.first_check_in();
        if (first_check_in) {
            const auto tolerated = domain::add_minutes(domain::combine(work_date, schedule->expected_check_in),
                                                       schedule->lateness_tolerance_minutes);
            lateness = domain::whole_minutes_between(tolerated, *first_check_in);
        }
        const auto planned_start = domain::combine(work_date, schedule->expected_check_in);
        auto planned_end = domain::combine(work_date, schedule->expected_check_out);
        if (schedule->allow_overnight && schedule->expected_check_out <= schedule->expected_check_in) {
            planned_end = domain::combine(domain::add_days(work_date, 1), schedule->expected_check_out);
        }
        const std::int64_t planned = std::max<std::int64_t>(
            0, domain::whole_minutes_between(planned_start, planned_end) - schedule->expected_break_minutes);
        if (schedule->apply_overtime) {
            overtime = std::max<std::int64_t>(0, worked - planned);
        }
    }

    if (worked > max_shift_hours * 60) {
        notes.push_back("Jornada supera límite global de " + std::to_string(max_shift_hours) + "h");
    }
    if (breaks > max_break_minutes) {
        notes.push_back("Descanso supera límite global de " + std::to_string(max_break_minutes) + " minutos");
    }

    AttendanceResultValues values;
    values.schedule_id = schedule ? std::optional<std::int64_t>(schedule->id) : std::nullopt;
    values.first_check_in = interpretation.first_check_in();
    values.last_check_out = interpretation.last_check_out();
    values.worked_minutes = static_cast<int>(worked);
    values.break_minutes = static_cast<int>(breaks);
    values.lateness_minutes = static_cast<int>(lateness);
    values.overtime_minutes = static_cast<int>(overtime);
    values.status = pending > 0 ? domain::AttendanceStatus::IN_REVIEW : interpretation.status();
    values.novelty_notes = notes.empty() ? std::nullopt : std::optional<std::string>(domain::join_novelty_notes(notes));
    values.source_event_count = static_cast<int>(kept.size());
    values.processor_version = m_defaults.processor_version;
    return upsert_attendance_result(session, employee_id, work_date, values, m_now());
}

std::vector<AttendanceResult> AttendanceProjectionWriter::project_affected_dates(
    Session& session, std::int64_t employee_id, const std::vector<domain::LocalDateTime>& event_times) const
{
    std::set<domain::LocalDate> dates;
    for (const auto& time : event_times) {
        dates.insert(time.date);
        dates.insert(domain::add_days(time.date, -1));
    }
    std::vector<AttendanceResult> rows;
    for (const auto& date : dates) {
        if (auto row = project_day(session, employee_id, date)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

} // namespace velmora::persistence
