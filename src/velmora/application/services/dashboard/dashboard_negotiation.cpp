/*
 * Works out an employee's overtime negotiation for one week and stores what was agreed.
 * build_negotiation_week is the shared core: it joins attendance rows, settings and the stored
 * week bucket into worked minutes, a plan for the days still to come and a priced excess for the
 * work date. The context getter returns that result as it is, while the two negotiation writers
 * use its figures to cap or refuse their input before they load the bucket, change it and save it
 * whole. Weekly claims live in the same bucket but skip the week calculation.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "velmora/application/services/dashboard/dashboard_alerts.h"
#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"

namespace velmora::application {

namespace {

// The last microsecond of the day, which serves as reference time when the context day is not
// today.
domain::LocalDateTime end_of_day(const domain::LocalDate& date)
{
    return domain::make_date_time(date.year, date.month, date.day, 23, 59, 59, 999999);
}

/// A whole number from a JSON value as the negotiation record reads one: fractions cut toward zero, null is 0.
std::optional<std::int64_t> whole_minutes(const domain::Json& value)
{
    if (value.is_null()) {
        return 0;
    }
    // Integers are returned directly, because a detour through double would lose precision above
    // 2^53.
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    std::optional<double> number;
    if (value.is_number_float()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        number = read_setting_float(domain::trim(value.get<std::string>()));
    }
    // Booleans, arrays, objects and unreadable text leave `number` empty and end here. The bound
    // also keeps the cast below defined, since converting a double outside the int64 range is
    // undefined behaviour.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 9.0e15) {
        return std::nullopt;
    }
    // Cutting goes toward zero on both sides: 90.7 gives 90 and -90.7 gives -90.
    return static_cast<std::int64_t>(std::trunc(*number));
}

std::string minutes_text(std::int64_t minutes)
{
    return domain::format_minutes(static_cast<long long>(minutes));
}

// Compares parsed dates instead of key text, so an entry is found however its key was written; a
// key that does not parse yields an empty optional, which equals no date. The first match wins. An
// empty result means either no entry or an unreadable value, and callers put their own default in
// its place.
std::optional<std::int64_t> minutes_of(const domain::Json& by_date, const domain::LocalDate& date)
{
    for (const auto& [key, value] : by_date.items()) {
        if (domain::parse_date(key) == date) {
            return whole_minutes(value);
        }
    }
    return std::nullopt;
}

/// Removes every entry of the date, whatever text its key was stored with.
void erase_date(domain::Json& by_date, const domain::LocalDate& date)
{
    for (auto it = by_date.begin(); it != by_date.end();) {
        if (domain::parse_date(it.key()) == date) {
            // erase returns the following element, so the iterator must not be advanced again in
            // this branch.
            it = by_date.erase(it);
        } else {
            ++it;
        }
    }
}

// Records the extra minutes accepted for one day in the bucket, in memory only; the caller saves.
// Zero or less is expressed by having no entry, which readers turn back into 0.
void set_accepted(OvertimeNegotiationBucket& bucket, const domain::LocalDate& work_date, std::int64_t accepted)
{
    const std::string key = domain::format_date(work_date);
    if (accepted > 0) {
        // When the formatted key is absent, entries of the same date under another spelling go
        // first. Otherwise minutes_of, which stops at the first match, could still return the old
        // number.
        if (!bucket.accepted_daily_extra_minutes.contains(key)) {
            erase_date(bucket.accepted_daily_extra_minutes, work_date);
        }
        bucket.accepted_daily_extra_minutes[key] = accepted;
    } else {
        erase_date(bucket.accepted_daily_extra_minutes, work_date);
    }
    // A rate code stored for the day is dropped in both branches, so the day keeps its minutes
    // without a code.
    erase_date(bucket.accepted_daily_rate_code, work_date);
}

/// The days after the context day as the context lists them, and their planned minutes together.
struct FuturePlan
{
    // Also holds days that get no work planned; they carry zero minutes and a false flag.
    std::vector<NegotiationFutureDay> days;
    std::int64_t planned_total = 0;
};

/// The first `planned_days` of `future` share what is `left` of the week, custom plans first; the rest of the
/// minutes is handed out one by one from the first uncustomised day.
FuturePlan plan_future_days(const std::vector<domain::LocalDate>& future,
                            int planned_days,
                            std::int64_t left,
                            const domain::Json& custom_plans)
{
    // Works in two passes: the first takes the custom plans out of `left` and counts the planned
    // days without one, the second spreads what remains over those days. The split cannot be done
    // in one pass, because a custom plan on a late day lowers the share of the earlier ones.
    std::vector<std::optional<std::int64_t>> custom(future.size());
    std::int64_t uncustomised = 0;
    // Custom plans past the first `planned_days` entries are not read, so those days end up with
    // zero minutes.
    for (std::size_t i = 0; i < future.size() && static_cast<int>(i) < planned_days; ++i) {
        const auto own = minutes_of(custom_plans, future[i]);
        if (own) {
            custom[i] = std::max<std::int64_t>(*own, 0);
            // Custom plans may add up to more than the week has left. The floor then leaves zero
            // for the other days, while the custom minutes still count in full and can push the
            // projection over the limit.
            left = std::max<std::int64_t>(left - *custom[i], 0);
        } else {
            ++uncustomised;
        }
    }
    FuturePlan plan;
    std::int64_t handed_out = 0;
    for (std::size_t i = 0; i < future.size(); ++i) {
        const bool planned_day = static_cast<int>(i) < planned_days;
        std::int64_t minutes = 0;
        if (planned_day && custom[i]) {
            minutes = *custom[i];
        } else if (planned_day) {
            // With 1001 minutes left, three planned days and a custom 300 on the second, 701
            // remain for two days: 701 / 2 is 350 with remainder 1, so the days get 351, 300 and
            // 350. The division cannot hit zero, because each day that reaches this branch was
            // counted in `uncustomised`.
            minutes = left / uncustomised + (handed_out < left % uncustomised ? 1 : 0);
            ++handed_out;
        }
        plan.planned_total += minutes;
        plan.days.push_back({domain::format_date(future[i]),
                             std::string(domain::weekday_name(domain::weekday(future[i]))),
                             minutes,
                             minutes_text(minutes),
                             planned_day});
    }
    return plan;
}

} // namespace

// Carries the context for the caller together with the raw figures that the writers check their
// input against.
struct DashboardService::NegotiationWeek
{
    OvertimeNegotiationContext context;
    // The later of the work date and the reference day; worked time counts up to and including it.
    domain::LocalDate context_day;
    std::int64_t weekly_limit = 0;
    // Minutes worked from Monday through the context day, less the extra minutes already accepted.
    std::int64_t adjusted_worked = 0;
    // Accepted minutes the record holds for the work date, needed to undo that deduction when a
    // new figure replaces them.
    std::int64_t accepted_today = 0;
    // Minutes worked on the work date beyond its plan; the ceiling for what can be accepted.
    std::int64_t daily_excess = 0;
    // The days that a new weekly plan may address.
    std::set<domain::LocalDate> future_days;
};

bool DashboardService::is_overtime_negotiation_enabled() const
{
    return m_settings.get_bool(domain::kSettings.overtime_negotiation_enabled);
}

// A day can be negotiated when it has an attendance result and that result carries no schedule.
// Each refusal throws a ValueError with its own message; on success the row is returned so that
// the caller need not read it again.
persistence::AttendanceResult
DashboardService::ensure_employee_negotiation_allowed(std::int64_t employee_id,
                                                      const domain::LocalDate& work_date) const
{
    std::optional<persistence::AttendanceResult> result = m_results.get_by_employee_date(employee_id, work_date);
    if (!result) {
        throw domain::ValueError(kNegotiationDayMissingMessage);
    }
    if (result->schedule) {
        throw domain::ValueError(kNegotiationFixedScheduleMessage);
    }
    return *result;
}

// Reads and calculates without saving anything. Throws a ValueError when the feature is switched
// off or the work date does not qualify, so the writers that call it first stop before they touch
// the bucket.
DashboardService::NegotiationWeek
DashboardService::build_negotiation_week(std::int64_t employee_id,
                                         const domain::LocalDate& work_date,
                                         const std::optional<domain::LocalDate>& reference_day,
                                         const OvertimeCostEstimator& costs) const
{
    if (!is_overtime_negotiation_enabled()) {
        throw domain::ValueError(kNegotiationDisabledMessage);
    }
    NegotiationWeek week;
    // A reference day before the work date is ignored. One after it may fall in a later week,
    // which set_weekly_negotiation_plan refuses.
    week.context_day = reference_day && *reference_day > work_date ? *reference_day : work_date;
    const persistence::AttendanceResult result = ensure_employee_negotiation_allowed(employee_id, work_date);
    const domain::LocalDate monday = domain::week_start(week.context_day);
    const domain::LocalDate sunday = domain::add_days(monday, 6);
    const int workdays = resolve_employee_workdays_per_week(employee_id);
    // Hours become minutes here, so a limit of 44 hours gives 2640; a negative setting counts as
    // zero.
    week.weekly_limit = std::max<std::int64_t>(m_settings.get_weekly_hours_limit(week.context_day), 0) * 60;
    // An even share per working day, for example 2640 / 6 = 440. The lower bound of 1 prevents a
    // division by zero.
    const std::int64_t default_plan = divide_half_even(week.weekly_limit, std::max(workdays, 1));
    const OvertimeNegotiationBucket record =
        m_negotiations->load_overtime_negotiation_bucket(employee_id, week.context_day);
    // The clock is read once, so the comparison and the reference time below come from the same
    // instant even around midnight.
    const domain::LocalDateTime clock_now = now();
    // Today is measured up to the current moment, another context day as of its end.
    const domain::LocalDateTime reference =
        week.context_day == clock_now.date ? clock_now : end_of_day(week.context_day);

    // The whole week is fetched because the observed Sunday is resolved from all its rows, while
    // the worked totals take just the rows up to the context day.
    const std::vector<persistence::AttendanceResult> rows = m_results.list_between(monday, sunday, employee_id);
    std::vector<persistence::AttendanceResult> up_to_day;
    for (const auto& row : rows) {
        if (row.work_date > week.context_day) {
            continue;
        }
        up_to_day.push_back(row);
        const std::int64_t worked = effective_worked_for_result(row, reference);
        const std::int64_t accepted =
            std::max<std::int64_t>(minutes_of(record.accepted_daily_extra_minutes, row.work_date).value_or(0), 0);
        // Accepted minutes no longer weigh on the weekly limit: 600 worked with 120 accepted
        // counts as 480. Taking off at most what was worked covers a record that is higher than
        // the day's present figure, so 90 worked with 120 accepted counts as 0, not -30.
        week.adjusted_worked += worked - std::min(accepted, worked);
    }
    const domain::ObservedSunday observed =
        report().observed_sunday_resolver().resolve(employee_id, week.context_day, rows);
    const int worked_days =
        static_cast<int>(domain::collect_worked_weekdays_from_rows(
                             persistence::to_day_attendances(up_to_day), monday, week.context_day, week.context_day)
                             .size());
    // Six contracted days with four worked leave two to plan; someone who already worked more days
    // than contracted gets zero.
    const int planned_days = std::max(workdays - worked_days, 0);

    // The days after the context day share what is left of the week, custom plans first.
    std::vector<domain::LocalDate> future;
    for (domain::LocalDate d = domain::add_days(week.context_day, 1); d <= sunday; d = domain::add_days(d, 1)) {
        // The observed rest weekday receives no plan, and because it is missing from `future_days`
        // too, a plan sent for it is dropped.
        if (domain::weekday(d) != observed.weekday) {
            future.push_back(d);
            week.future_days.insert(d);
        }
    }
    const FuturePlan plan = plan_future_days(future,
                                             planned_days,
                                             std::max<std::int64_t>(week.weekly_limit - week.adjusted_worked, 0),
                                             record.custom_daily_plan_minutes);
    const std::int64_t projected = week.adjusted_worked + plan.planned_total;
    const std::int64_t projected_excess = projected - week.weekly_limit;

    // Prices follow the work date, whereas the weekly limit and totals follow the context day.
    const double hourly_base = costs.hourly_base_value(work_date, employee_id);
    const std::vector<OvertimeRateOption> options = costs.build_overtime_rate_options(work_date, observed.weekday);
    const bool rest_day = domain::weekday(work_date) == observed.weekday;
    const bool sunday_offered = std::any_of(
        options.begin(), options.end(), [](const OvertimeRateOption& o) { return o.code == "OT_SUNDAY_DAY"; });
    const std::int64_t worked_today = effective_worked_for_result(result, reference);
    // A custom plan of 0 is respected, since the default fills in just for a missing or unreadable
    // entry. With 440 planned and 600 worked the excess is 160; working less than planned gives 0.
    const std::int64_t planned_today =
        std::max<std::int64_t>(minutes_of(record.custom_daily_plan_minutes, work_date).value_or(default_plan), 0);
    week.daily_excess = std::max<std::int64_t>(worked_today - planned_today, 0);
    week.accepted_today = minutes_of(record.accepted_daily_extra_minutes, work_date).value_or(0);
    // Prices the full excess of the day, whatever part of it has been accepted so far.
    const OvertimeBreakdown breakdown = costs.build_daily_overtime_breakdown(
        employee_id, work_date, observed.weekday, week.daily_excess, hourly_base, reference);

    OvertimeNegotiationContext& context = week.context;
    context.employee_id = employee_id;
    context.work_date = domain::format_date(work_date);
    context.context_day = domain::format_date(week.context_day);
    context.week_start = domain::format_date(monday);
    context.week_end = domain::format_date(sunday);
    context.observed_sunday_weekday = observed.weekday;
    context.observed_sunday_mode = observed.mode;
    context.employee_workdays_per_week = workdays;
    context.remaining_planned_days = planned_days;
    context.weekly_limit_minutes = week.weekly_limit;
    context.weekly_limit_display = minutes_text(week.weekly_limit);
    context.default_plan_minutes = default_plan;
    context.default_plan_display = minutes_text(default_plan);
    context.adjusted_worked_until_day_minutes = week.adjusted_worked;
    context.adjusted_worked_until_day_display = minutes_text(week.adjusted_worked);
    context.accepted_today_minutes = week.accepted_today;
    context.worked_today_minutes = worked_today;
    context.worked_today_display = minutes_text(worked_today);
    context.planned_today_minutes = planned_today;
    context.planned_today_display = minutes_text(planned_today);
    context.daily_excess_minutes = week.daily_excess;
    context.daily_excess_display = minutes_text(week.daily_excess);
    context.accepted_overtime_breakdown.reserve(breakdown.rows.size());
    for (const OvertimeBreakdownRow& row : breakdown.rows) {
        context.accepted_overtime_breakdown.push_back({row.code, row.label, row.minutes, row.rate, row.value});
    }
    context.accepted_overtime_total_value = breakdown.total_value;
    context.accepted_overtime_total_display = domain::format_money(breakdown.total_value);
    context.future_days = plan.days;
    context.projected_total_minutes = projected;
    context.projected_total_display = minutes_text(projected);
    // Stays signed in the context: 2600 projected against a limit of 2640 gives -40 here and 40
    // for the display, while 2700 gives 60 here and -60 for the display.
    context.projected_excess_minutes = projected_excess;
    // Above the limit the excess reads "Exceso ..."; otherwise what is left up to the limit.
    context.projected_excess_display = domain::format_remaining(
        static_cast<long long>(projected_excess > 0 ? -projected_excess : week.weekly_limit - projected));
    context.hourly_base_value = hourly_base;
    context.overtime_rate_options = options;
    // The Sunday code is proposed just when it is among the options, so the default is a code the
    // caller can find in the list; OT_DAY is part of every list.
    context.default_overtime_rate_code = rest_day && sunday_offered ? "OT_SUNDAY_DAY" : "OT_DAY";
    return week;
}

OvertimeNegotiationContext
DashboardService::get_overtime_negotiation_context(std::int64_t employee_id,
                                                   const domain::LocalDate& work_date,
                                                   const std::optional<domain::LocalDate>& reference_day) const
{
    // The estimator caches rates and wages, so it is built per call and its values do not outlive
    // it.
    const OvertimeCostEstimator costs(m_settings, m_report);
    return build_negotiation_week(employee_id, work_date, reference_day, costs).context;
}

// Too large a request is cut, not refused: with an excess of 160, asking for 200 stores 160, and a
// negative number clears the day's entry. The work date is its own reference day here, so a later
// day has no influence.
void DashboardService::accept_daily_overtime_negotiation(std::int64_t employee_id,
                                                         const domain::LocalDate& work_date,
                                                         std::int64_t accepted_minutes,
                                                         const std::optional<std::string>& accepted_rate_code,
                                                         std::optional<std::int64_t> actor_user_id)
{
    static_cast<void>(accepted_rate_code);
    const OvertimeCostEstimator costs(m_settings, m_report);
    const NegotiationWeek week = build_negotiation_week(employee_id, work_date, work_date, costs);
    const std::int64_t accepted = std::min(std::max<std::int64_t>(accepted_minutes, 0), week.daily_excess);
    // The bucket is changed and saved whole, so the plans and claims it holds pass through
    // unchanged.
    OvertimeNegotiationBucket bucket = m_negotiations->load_overtime_negotiation_bucket(employee_id, work_date);
    set_accepted(bucket, work_date, accepted);
    m_negotiations->save_overtime_negotiation_bucket(employee_id, work_date, bucket, actor_user_id);
}

// Checks the accepted minutes and the plan against the weekly limit together and then saves both
// in a single write. All refusals come before that write, so a rejected call leaves the record as
// it was.
void DashboardService::set_weekly_negotiation_plan(std::int64_t employee_id,
                                                   const domain::LocalDate& work_date,
                                                   const NegotiationPlan& plan_minutes_by_date,
                                                   std::int64_t accepted_minutes,
                                                   const std::optional<domain::LocalDate>& reference_day,
                                                   std::optional<std::int64_t> actor_user_id)
{
    const OvertimeCostEstimator costs(m_settings, m_report);
    const NegotiationWeek week = build_negotiation_week(employee_id, work_date, reference_day, costs);
    // The acceptance of the work date and the plan of the later days go into the one bucket loaded
    // for the context day, so both dates must share a week.
    if (domain::week_start(week.context_day) != domain::week_start(work_date)) {
        throw domain::ValueError(kNegotiationReferenceWeekMessage);
    }
    NegotiationPlan plan;
    std::int64_t planned = 0;
    for (const auto& [date, minutes] : plan_minutes_by_date) {
        // Dates that are past, outside the week or on the observed rest day are skipped silently
        // and do not count toward the limit.
        if (week.future_days.contains(date)) {
            // A zero is kept as an explicit plan: the day then shows 0 instead of taking a share
            // of the remaining minutes.
            plan[date] = std::max<std::int64_t>(minutes, 0);
            planned += plan[date];
        }
    }
    const std::int64_t accepted = std::min(std::max<std::int64_t>(accepted_minutes, 0), week.daily_excess);
    // adjusted_worked already has the stored acceptance taken off, so it is added back before the
    // new one is deducted: 2480 with 120 accepted earlier and 60 now gives 2540.
    const std::int64_t counted = week.adjusted_worked + week.accepted_today - accepted;
    // Landing exactly on the limit passes this check.
    if (counted + planned > week.weekly_limit) {
        throw domain::ValueError("Incluyendo el dia de hoy se supera el limite semanal por " +
                                 domain::format_hm(counted + planned - week.weekly_limit) + ".");
    }
    // Since `planned` is not negative, a count above the limit has already thrown. What is caught
    // here is a count equal to the limit with nothing planned.
    if (counted >= week.weekly_limit) {
        throw domain::ValueError(kNegotiationWeekFullMessage);
    }

    OvertimeNegotiationBucket bucket = m_negotiations->load_overtime_negotiation_bucket(employee_id, week.context_day);
    set_accepted(bucket, work_date, accepted);
    // The plans of the days up to the context day are history and stay; the days after it take the new plan.
    domain::Json custom = domain::Json::object();
    for (const auto& [key, value] : bucket.custom_daily_plan_minutes.items()) {
        const std::optional<domain::LocalDate> date = domain::parse_date(key);
        // Entries with an unreadable key fall away, as do former plans for later days that the new
        // plan leaves out; those days return to the automatic share.
        if (date && *date <= week.context_day) {
            custom[key] = value;
        }
    }
    for (const auto& [date, minutes] : plan) {
        custom[domain::format_date(date)] = minutes;
    }
    bucket.custom_daily_plan_minutes = std::move(custom);
    m_negotiations->save_overtime_negotiation_bucket(employee_id, week.context_day, bucket, actor_user_id);
}

// Reads leniently: an unreadable date, a day that is not an object or an unreadable number is
// skipped without losing the rest. Unlike the save, it does not look at the feature switch and
// does not filter out zero or negative minutes.
WeeklyClaims DashboardService::get_weekly_compensation_claims(std::int64_t employee_id,
                                                              const domain::LocalDate& reference_day) const
{
    // Held in a local of its own, because the bucket is a temporary that is gone by the time the
    // loop runs.
    const domain::Json stored =
        m_negotiations->load_overtime_negotiation_bucket(employee_id, reference_day).weekly_compensation_claim_minutes;
    WeeklyClaims claims;
    for (const auto& [key, codes] : stored.items()) {
        const std::optional<domain::LocalDate> date = domain::parse_date(domain::trim(key));
        if (!date || !codes.is_object()) {
            continue;
        }
        for (const auto& [code, value] : codes.items()) {
            if (const std::optional<std::int64_t> minutes = whole_minutes(value)) {
                // Keys that parse to the same date merge into one day; for a repeated code the
                // later entry wins.
                claims[*date][code] = *minutes;
            }
        }
    }
    return claims;
}

// Replaces the week's claims as a whole: a day or code missing from the input disappears, and an
// empty map clears them all. The rest of the bucket is saved back as loaded.
void DashboardService::save_weekly_compensation_claims(std::int64_t employee_id,
                                                       const domain::LocalDate& reference_day,
                                                       const WeeklyClaims& claim_minutes_by_date_code,
                                                       std::optional<std::int64_t> actor_user_id)
{
    if (!is_overtime_negotiation_enabled()) {
        throw domain::ValueError(kNegotiationDisabledMessage);
    }
    const domain::LocalDate monday = domain::week_start(reference_day);
    const domain::LocalDate sunday = domain::add_days(monday, 6);
    OvertimeNegotiationBucket bucket = m_negotiations->load_overtime_negotiation_bucket(employee_id, reference_day);
    // Stored as the week record's map: ISO date -> {band code -> minutes}.
    domain::Json claims = domain::Json::object();
    for (const auto& [date, codes] : claim_minutes_by_date_code) {
        // Dates outside the Monday to Sunday of the reference day are left out without an error.
        if (date < monday || date > sunday) {
            continue;
        }
        domain::Json kept = domain::Json::object();
        for (const auto& [code_text, minutes] : codes) {
            // Codes are normalised before they become keys, so " ot_day" and "OT_DAY" share one
            // entry and the one read last sets its minutes.
            const std::string code = domain::to_upper_ascii(domain::trim(code_text));
            if (!code.empty() && minutes > 0) {
                kept[code] = minutes;
            }
        }
        // A day whose claims were all dropped gets no entry, so the record holds no empty days.
        if (!kept.empty()) {
            claims[domain::format_date(date)] = std::move(kept);
        }
    }
    bucket.weekly_compensation_claim_minutes = std::move(claims);
    m_negotiations->save_overtime_negotiation_bucket(employee_id, reference_day, bucket, actor_user_id);
}

} // namespace velmora::application
