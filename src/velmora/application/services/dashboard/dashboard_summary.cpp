#include <algorithm>
#include <set>
#include <tuple>

#include "velmora/application/services/dashboard/dashboard_alerts.h"
#include "velmora/application/services/dashboard/dashboard_marking_source.h"
#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/dashboard/dashboard_summary_stages.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/day_result.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/dashboard_read_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"

namespace velmora::application {

namespace {

using persistence::AttendanceResult;

constexpr int kMaxShiftHoursFallback = 16;

domain::LocalDateTime end_of_day(const domain::LocalDate& date)
{
    return domain::make_date_time(date.year, date.month, date.day, 23, 59, 59, 999999);
}

AlertSubject subject_of(const AttendanceResult& result, const domain::LocalDate& work_date)
{
    AlertSubject subject;
    subject.employee_id = result.employee_id;
    subject.work_date = work_date;
    if (result.employee) {
        subject.employee_name = result.employee->full_name;
        subject.employee_code = result.employee->employee_id;
        subject.photo_data = result.employee->photo_data.value_or("");
    } else {
        subject.employee_name = std::to_string(result.employee_id);
    }
    return subject;
}

std::optional<std::string> time_text(const std::optional<domain::LocalDateTime>& value)
{
    return value ? std::optional<std::string>(domain::format_storage(*value)) : std::nullopt;
}

} // namespace

// Still long: the reads of the week, the markings span and the open shifts feed each other and every later stage;
// the stages with rules of their own live in dashboard_summary_stages.cpp.
DashboardDailySummary DashboardService::get_daily_summary(const std::optional<domain::LocalDate>& target_date) const
{
    const domain::LocalDateTime clock_now = now();
    const domain::LocalDate day = target_date ? *target_date : clock_now.date;
    const bool is_today = day == clock_now.date;
    const domain::LocalDateTime reference = is_today ? clock_now : end_of_day(day);
    const bool informative_only = m_settings.get_bool(domain::kSettings.schedule_informative_only_mode.key, false);
    const std::int64_t max_shift_hours =
        m_settings.get_int(domain::kSettings.max_shift_hours.key, kMaxShiftHoursFallback);
    const domain::LocalDate monday = domain::week_start(day);
    const domain::LocalDate sunday = domain::add_days(monday, 6);
    const domain::LocalDate yesterday = domain::add_days(day, -1);

    // Company-wide reads: the week, which holds the day (and the day before unless the day is a Monday), and the
    // open shifts. The rows stay where the read put them (a row with its employee and schedule is large); the
    // lists below point into it. The week comes by date descending, then employee: read backwards, each employee's
    // rows are in date order, and a date's rows are in employee order, as the read of one date gives them.
    const std::vector<AttendanceResult> week = m_results.list_between(monday, sunday);
    std::map<std::int64_t, std::vector<const AttendanceResult*>> week_rows;
    for (auto it = week.rbegin(); it != week.rend(); ++it) {
        week_rows[it->employee_id].push_back(&*it);
    }
    const auto rows_of = [&week](const domain::LocalDate& date) {
        std::vector<const AttendanceResult*> rows;
        for (const auto& row : week) {
            if (row.work_date == date) {
                rows.push_back(&row);
            }
        }
        return rows;
    };
    const std::vector<const AttendanceResult*> of_day = rows_of(day);
    const std::vector<AttendanceResult> before_week =
        yesterday < monday ? m_results.list_by_date(yesterday) : std::vector<AttendanceResult>();
    std::vector<const AttendanceResult*> of_yesterday = rows_of(yesterday);
    for (const auto& row : before_week) {
        of_yesterday.push_back(&row);
    }

    // The results shown: the day's, the day before's that reach into it, and shifts still open from before.
    const domain::LocalDateTime day_start = domain::at_midnight(day);
    const domain::LocalDateTime day_end = end_of_day(day);
    std::vector<const AttendanceResult*> gathered = of_day;
    for (const AttendanceResult* row : results_reaching_day(of_yesterday, day, informative_only, max_shift_hours)) {
        gathered.push_back(row);
    }
    std::set<std::int64_t> before_open;
    for (const auto* row : gathered) {
        before_open.insert(row->employee_id);
    }

    // One read of every marking the worked minutes, the rest-day inference, the day's list and most open-shift
    // questions need. Its span covers every row shown from the day before on: the older open rows shown are in the
    // week or of the day before, or too old to widen it.
    domain::LocalDateTime span_start = std::min(domain::at_midnight(monday), day_start);
    domain::LocalDateTime span_end = std::max(end_of_day(sunday), day_end);
    // Only a schedule-free day looks at the markings before the span, so only its employee's are read.
    std::set<std::int64_t> with_history;
    const auto consider = [&](const AttendanceResult& row) {
        if (row.work_date < std::min(monday, yesterday)) {
            return;
        }
        const bool schedule_free = informative_only || !row.schedule;
        if (schedule_free) {
            with_history.insert(row.employee_id);
        }
        span_start =
            std::min(span_start, schedule_free ? domain::at_midnight(row.work_date) : result_window(row, false).start);
        span_end = std::max(span_end, reference_now_for_result(row, reference));
    };
    for (const AttendanceResult* row : of_yesterday) {
        consider(*row);
    }
    for (const auto& row : week) {
        consider(row);
    }
    const SpanMarkings markings(m_adjustments, m_reads, {span_start, span_end}, &with_history);
    // Shifts open at the reference. The probe answers each employee on its own markings, so everyone is asked once.
    // An older open row is shown only for an employee open now and without a row gathered above, and only the
    // newest one, so only those rows are read instead of every open row of the look-back.
    const OpenShiftProbe probe(m_adjustments, m_reads);
    std::vector<OpenShiftProbe::Question> everyone;
    for (const std::int64_t id : m_reads.list_employee_ids()) {
        everyone.emplace_back(id, reference);
    }
    const std::set<OpenShiftProbe::Question> open_now = probe.open_shifts(everyone, &markings);
    std::vector<std::int64_t> open_ids;
    for (const auto& [employee_id, moment] : open_now) {
        if (!before_open.contains(employee_id)) {
            open_ids.push_back(employee_id);
        }
    }
    const std::vector<AttendanceResult> open_rows =
        m_results.list_latest_open_rows_before(day, kOpenShiftLookbackDays, open_ids);
    // The employees asked about: those with a row of the day, of the day before or an open row.
    std::set<OpenShiftProbe::Question> open;
    const auto ask = [&](std::int64_t employee_id) {
        if (open_now.contains({employee_id, reference})) {
            open.emplace(employee_id, reference);
        }
    };
    for (const AttendanceResult* row : of_day) {
        ask(row->employee_id);
    }
    for (const AttendanceResult* row : of_yesterday) {
        ask(row->employee_id);
    }
    for (const auto& row : open_rows) {
        ask(row.employee_id);
    }
    std::set<std::int64_t> active;
    for (const auto& [employee_id, moment] : open) {
        active.insert(employee_id);
    }
    for (const auto& row : open_rows) {
        gathered.push_back(&row);
    }
    // One result per employee, the one closest to the day.
    const ShownResults kept = keep_one_result_per_employee(gathered, day);
    const std::vector<const AttendanceResult*>& collected = kept.shown;

    // Each shown result is tested for an open shift at its own reference time.
    std::vector<OpenShiftProbe::Question> more;
    for (const auto* row : collected) {
        const OpenShiftProbe::Question question{row->employee_id, reference_now_for_result(*row, reference)};
        if (question.second != reference) {
            more.push_back(question);
        }
    }
    open.merge(probe.open_shifts(more, &markings));

    const auto worked_at = [&](const AttendanceResult& row) {
        // The report's rule decides worked time; the bulk reads only save its queries.
        static_cast<void>(report());
        const bool schedule_free = informative_only || !row.schedule;
        const domain::LocalDateTime at = reference_now_for_result(row, reference);
        if (markings.covers(row, schedule_free, at)) {
            return std::max<std::int64_t>(worked_minutes_from(markings.of(row.employee_id), row, schedule_free, at), 0);
        }
        return effective_worked_for_result(row, reference);
    };

    // The day's markings with their corrections: count, recent list and each employee's latest.
    std::vector<domain::EffectiveAttendanceEvent> day_events = markings.effective_in({day_start, day_end});
    std::sort(day_events.begin(), day_events.end(), [](const auto& a, const auto& b) {
        return std::tie(a.event_time, a.original_event_id) > std::tie(b.event_time, b.original_event_id);
    });
    std::map<std::int64_t, const domain::EffectiveAttendanceEvent*> latest_of_employee;
    for (const auto& event : day_events) {
        latest_of_employee.try_emplace(event.employee_id, &event);
    }

    const std::int64_t daily_threshold = m_settings.get_int(domain::kSettings.global_alert_threshold_minutes.key, 15);
    const std::int64_t weekly_threshold =
        m_settings.get_int(domain::kSettings.global_weekly_alert_threshold_minutes.key, 60);
    const std::int64_t daily_cap = m_settings.get_daily_overtime_limit_minutes();
    const std::int64_t weekly_cap = m_settings.get_weekly_overtime_limit_minutes();
    const bool negotiation_enabled = m_settings.get_bool(domain::kSettings.overtime_negotiation_enabled.key, false);
    const int default_workdays = std::clamp(m_settings.get_workdays_per_week(), 1, 7);
    std::map<domain::LocalDate, std::int64_t> weekly_limits;
    const auto weekly_limit_minutes = [&](const domain::LocalDate& date) {
        auto found = weekly_limits.find(date);
        if (found == weekly_limits.end()) {
            found = weekly_limits.emplace(date, std::max<std::int64_t>(m_settings.get_weekly_hours_limit(date), 0) * 60)
                        .first;
        }
        return found->second;
    };

    std::map<std::int64_t, OvertimeNegotiationBucket> records;
    for (const auto& [id, text] : m_reads.list_weekly_setting_values(NEGOTIATION_SETTING_KEY_PREFIX, monday)) {
        records.emplace(id, parse_overtime_negotiation_bucket(text));
    }
    const std::optional<domain::LocalDate> evaluation_end =
        domain::observed_sunday_evaluation_end(m_clock->today(), monday, sunday);
    const std::set<std::int64_t> on_leave =
        evaluation_end ? m_reads.employees_with_leave_between(monday, *evaluation_end) : std::set<std::int64_t>();
    std::map<std::int64_t, domain::ObservedSunday> observed_cache;
    // The inference of the summary's week from the bulk reads; other weeks ask the report's resolver.
    const auto observed_sunday = [&](const AttendanceResult& row, const domain::LocalDate& date) {
        if (domain::week_start(date) != monday) {
            return report().observed_sunday_resolver().resolve(row.employee_id, date);
        }
        const auto cached = observed_cache.find(row.employee_id);
        if (cached != observed_cache.end()) {
            return cached->second;
        }
        domain::ObservedSunday answer;
        const std::string mode =
            row.employee ? domain::normalize_observed_sunday_mode(row.employee->observed_sunday_mode) : "dynamic";
        if (mode == "fixed") {
            answer = {domain::fixed_observed_sunday_weekday(row.employee->observed_sunday_fixed_weekday), "fixed"};
        } else if (evaluation_end) {
            const auto rows = week_rows.find(row.employee_id);
            const auto excluded = [&]() -> std::optional<std::set<int>> {
                if (!on_leave.contains(row.employee_id) || !m_report) {
                    return std::nullopt;
                }
                return m_report->observed_sunday_resolver().excluded_candidate_weekdays(
                    row.employee_id, row.employee.get(), monday, *evaluation_end);
            };
            std::vector<domain::DayAttendance> days;
            if (rows != week_rows.end()) {
                for (const AttendanceResult* week_row : rows->second) {
                    days.push_back(persistence::to_day_attendance(*week_row));
                }
            }
            answer.weekday = infer_rest_weekday(
                days, markings.of(row.employee_id), row.employee.get(), monday, *evaluation_end, excluded());
        }
        observed_cache.emplace(row.employee_id, answer);
        return answer;
    };
    std::map<std::int64_t, WeeklyProgress> progress_cache;
    const std::vector<const AttendanceResult*> no_rows;
    const auto weekly_progress = [&](std::int64_t employee_id, const domain::Json* accepted) {
        const auto cached = progress_cache.find(employee_id);
        if (cached != progress_cache.end()) {
            return cached->second;
        }
        const auto rows = week_rows.find(employee_id);
        return progress_cache
            .emplace(employee_id,
                     weekly_progress_of(rows != week_rows.end() ? rows->second : no_rows,
                                        day,
                                        weekly_limit_minutes(day),
                                        worked_at,
                                        accepted))
            .first->second;
    };

    OvertimeCostEstimator costs(m_settings, m_report);
    std::vector<PendingSummaryAlert> pending;
    DashboardDailySummary summary;
    summary.hours_by_employee.reserve(collected.size());
    std::int64_t total_overtime = 0;
    std::int64_t employees_with_overtime = 0;
    std::int64_t incomplete = 0;
    const domain::Json empty_map = domain::Json::object();

    for (const auto* row_pointer : collected) {
        const AttendanceResult& row = *row_pointer;
        const std::int64_t employee_id = row.employee_id;
        const bool schedule_free = informative_only || !row.schedule;
        const auto record = records.find(employee_id);
        const domain::Json& accepted_map =
            record == records.end() ? empty_map : record->second.accepted_daily_extra_minutes;
        const domain::Json& custom_map = record == records.end() ? empty_map : record->second.custom_daily_plan_minutes;
        const domain::ObservedSunday observed = observed_sunday(row, day);
        std::int64_t threshold = daily_threshold;
        if (!schedule_free && row.schedule->alert_threshold_minutes) {
            threshold = *row.schedule->alert_threshold_minutes;
        }
        const bool working = open.contains({employee_id, reference_now_for_result(row, reference)});
        const std::int64_t worked = worked_at(row);
        const int workdays = domain::resolve_employee_workdays_per_week(
            row.employee && row.employee->schedule_free_workdays_per_week
                ? std::optional<std::int64_t>(*row.employee->schedule_free_workdays_per_week)
                : std::nullopt,
            default_workdays);

        const DailyFigures daily =
            daily_figures_of(row,
                             schedule_free,
                             worked,
                             schedule_free ? divide_half_even(weekly_limit_minutes(row.work_date), workdays) : 0,
                             custom_map,
                             accepted_map);
        const std::int64_t planned = daily.planned;
        const std::optional<std::int64_t> daily_remaining = daily.remaining;
        const std::int64_t daily_excess = daily.excess;
        const bool daily_control = daily.controlled;
        const std::int64_t payable_daily = daily.payable;
        const WeeklyProgress week = weekly_progress(employee_id, schedule_free ? &accepted_map : nullptr);
        const std::int64_t overtime = std::max(payable_daily, week.overtime_of_day);

        const auto latest = latest_of_employee.find(employee_id);
        const domain::EffectiveAttendanceEvent* latest_event =
            latest != latest_of_employee.end() ? latest->second : nullptr;

        const AlertSubject subject = subject_of(row, row.work_date);
        const auto add_summary_keys = [&](DashboardAlert& alert, bool negotiable) {
            alert.position = row.employee ? row.employee->position : std::string();
            alert.first_check_in = time_text(row.first_check_in);
            alert.negotiable = negotiable;
            alert.with_shift = true;
        };
        const int observed_of_work_date = observed_sunday(row, row.work_date).weekday;
        if (auto alert = build_daily_alert(
                subject, working, worked, planned, daily_remaining, threshold, daily_excess, daily_control)) {
            const bool negotiable = negotiation_enabled && !row.schedule && alert->stage == alert_stage::DAILY_OVERTIME;
            add_summary_keys(*alert, negotiable);
            pending.push_back({std::move(*alert), row.work_date, true, observed_of_work_date});
        }
        if (auto alert =
                build_weekly_alert(subject, working, week.worked, week.limit, week.remaining, weekly_threshold)) {
            add_summary_keys(*alert, false);
            pending.push_back({std::move(*alert), row.work_date, false, observed_of_work_date});
        }
        const std::int64_t safety_limit = std::max<std::int64_t>(max_shift_hours, 1) * 60;
        if (working && worked >= safety_limit) {
            DashboardAlert alert = build_open_shift_alert(subject, worked, safety_limit);
            add_summary_keys(alert, false);
            pending.push_back({std::move(alert), row.work_date, false, -1});
        }

        const auto week_of_employee = week_rows.find(employee_id);
        const int remaining_days =
            remaining_plan_days(week_of_employee != week_rows.end() ? week_of_employee->second : no_rows,
                                monday,
                                day,
                                schedule_free,
                                workdays,
                                observed.weekday);
        fill_hours_entry(summary.hours_by_employee.emplace_back(),
                         row,
                         subject.employee_name,
                         subject.photo_data,
                         HoursFigures{worked,
                                      overtime,
                                      payable_daily,
                                      daily_excess,
                                      daily_remaining,
                                      planned,
                                      week,
                                      daily_cap,
                                      weekly_cap,
                                      remaining_days,
                                      schedule_free ? workdays : default_workdays,
                                      live_status_of(working, latest_event),
                                      working,
                                      latest_event,
                                      observed});

        total_overtime += std::max<std::int64_t>(overtime, 0);
        employees_with_overtime += overtime > 0 ? 1 : 0;
        if (row.status != domain::AttendanceStatus::COMPLETE) {
            ++incomplete;
        }
        if (auto alert = build_upcoming_observed_sunday_alert(subject_of(row, day), observed.weekday, observed.mode)) {
            alert->negotiable = false;
            pending.push_back({std::move(*alert), day, false, -1});
        }
    }

    summary.pre_overtime_alerts = price_pending_alerts(pending, costs, markings, week, monday, reference);
    summary.recent_markings = recent_markings_of(day_events, kept, markings, m_employees);

    summary.date = domain::format_date(day);
    summary.reference_datetime = domain::format_storage(reference);
    summary.is_current_day = is_today;
    summary.schedule_free_mode = informative_only;
    summary.active_employees = static_cast<std::int64_t>(active.size());
    summary.events_today = static_cast<std::int64_t>(day_events.size());
    summary.total_overtime_minutes = total_overtime;
    summary.total_overtime_display = domain::format_hm(total_overtime);
    summary.employees_with_overtime = employees_with_overtime;
    summary.incomplete_records = incomplete;
    summary.overtime_negotiation_enabled = negotiation_enabled;
    return summary;
}

std::vector<DashboardAlert> DashboardService::price_pending_alerts(std::vector<PendingSummaryAlert>& pending,
                                                                  OvertimeCostEstimator& costs,
                                                                  const SpanMarkings& markings,
                                                                  const std::vector<AttendanceResult>& week,
                                                                  const domain::LocalDate& monday,
                                                                  const domain::LocalDateTime& reference) const
{
    const domain::LocalDate sunday = domain::add_days(monday, 6);
    // The daily breakdowns of one work date come from one valuation of all the employees concerned.
    std::map<domain::LocalDate, std::set<std::int64_t>> breakdown_groups;
    for (const auto& item : pending) {
        if (item.daily && item.alert.overtime_minutes > 0) {
            breakdown_groups[item.work_date].insert(item.alert.employee_id);
        }
    }
    // The valuation takes the employee's markings from the span's read when they cover what it would read.
    const HeldMarkings held = [&markings](std::int64_t employee_id, const domain::EventWindow& span) {
        const domain::EventWindow& read = markings.span();
        return span.start >= read.start && span.end <= read.end ? &markings.of(employee_id) : nullptr;
    };
    // And its day results from the week's read when it asks for that week.
    const HeldResults held_results = [&week, &monday, &sunday](const domain::LocalDate& from_date,
                                                               const domain::LocalDate& to_date) {
        return from_date == monday && to_date == sunday ? &week : nullptr;
    };
    for (const auto& [work_date, employees] : breakdown_groups) {
        costs.prefetch_cycles(work_date, std::max(work_date, reference.date), reference, employees, held, held_results);
    }
    std::vector<DashboardAlert> priced;
    priced.reserve(pending.size());
    for (auto& item : pending) {
        if (item.observed_weekday >= 0) {
            price_alert(item.alert, item.work_date, costs, item.daily, item.observed_weekday, reference);
        }
        priced.push_back(std::move(item.alert));
    }
    return priced;
}

} // namespace velmora::application
