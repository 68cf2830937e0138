/*
 * Turns valued attendance cycles into pay-band totals per day, then sets each week's missing
 * minutes against overtime claimed to make up for them. The page loader first sums the cycles by
 * date, then passes those totals and the day statuses to the weekly builder, which adds plans and
 * stored claims. Both stages depend on one fixed band table whose position links codes, labels,
 * minutes and values. Saving claims and negotiation answers goes straight to the dashboard
 * service, so contexts built earlier don't change and have to be built again.
 */
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"

#include <algorithm>
#include <cmath>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/domain/work_week.h"

namespace velmora::application {

namespace {

using domain::SurchargeConcept;

// Ties a band's code and label to the valuation concept that supplies its minutes and value. The
// texts are string literals, so the raw pointers stay valid for the whole run.
struct BandSpec
{
    const char* code;
    const char* label;
    /// None for the base band, whose minutes and value are the valuation's base work.
    std::optional<SurchargeConcept> concept_id;
};

// The position of a band here is also its index in `band_minutes` and `band_values`, and sets the
// order of the segments. Base bands come first and overtime bands last, because the overtime loops
// start at a fixed index.
const std::array<BandSpec, kPayBandCount>& band_specs()
{
    static const std::array<BandSpec, kPayBandCount> specs{{
        {"BASE", "Base", std::nullopt},
        {"BASE_NIGHT", "Base con rec. noche", SurchargeConcept::NIGHT},
        {"BASE_REST_DAY", "Base con rec. dom/fest diurno", SurchargeConcept::RESTDAY},
        {"BASE_REST_NIGHT", "Base con rec. dom/fest nocturno", SurchargeConcept::SUNDAY_NIGHT},
        {"OT_DAY", "Extra diurna", SurchargeConcept::OVERTIME_DAY},
        {"OT_NIGHT", "Extra nocturna", SurchargeConcept::OVERTIME_NIGHT},
        {"OT_REST_DAY", "Extra dom/fest diurna", SurchargeConcept::OVERTIME_SUNDAY_DAY},
        {"OT_REST_NIGHT", "Extra dom/fest nocturna", SurchargeConcept::OVERTIME_SUNDAY_NIGHT},
    }};
    return specs;
}

// Index of "OT_DAY", the first overtime band: indexes 0 to 3 are base work. It must move along if
// a band is added or removed before it.
constexpr std::size_t kFirstOvertimeBand = 4;

// Reads minutes leniently: a fraction is rounded to a whole number, with ties going to the even
// one under the default rounding mode (90.5 gives 90, 91.5 gives 92), and anything that isn't a
// number counts as 0.
std::int64_t json_minutes(const domain::Json& value)
{
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number()) {
        return static_cast<std::int64_t>(std::nearbyint(value.get<double>()));
    }
    return 0;
}

std::int64_t json_minutes_at(const domain::Json& object, const char* key)
{
    return object.is_object() && object.contains(key) ? json_minutes(object.at(key)) : 0;
}

} // namespace

// The match is exact and case-sensitive; an unknown code gives an empty label.
std::string pay_band_label(const std::string& code)
{
    for (const BandSpec& spec : band_specs()) {
        if (code == spec.code) {
            return spec.label;
        }
    }
    return {};
}

bool is_overtime_band(const std::string& code)
{
    for (std::size_t i = kFirstOvertimeBand; i < kPayBandCount; ++i) {
        if (code == band_specs()[i].code) {
            return true;
        }
    }
    return false;
}

// Bands without positive minutes are left out, even if they carry a value. Shares need the full
// total, so they are filled in a second pass: 420 and 60 minutes give 0.875 and 0.125.
std::vector<DayCompensationSegment> build_day_compensation_segments(const DayCompensationTotals& totals)
{
    std::vector<DayCompensationSegment> segments;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < kPayBandCount; ++i) {
        const std::int64_t minutes = std::max<std::int64_t>(totals.band_minutes[i], 0);
        if (minutes <= 0) {
            continue;
        }
        segments.push_back(DayCompensationSegment{band_specs()[i].code,
                                                  band_specs()[i].label,
                                                  minutes,
                                                  domain::round_half_even(std::max(totals.band_values[i], 0.0), 2),
                                                  0.0});
        total += minutes;
    }
    // Each segment added at least one minute to the total, so the division never meets zero; with
    // no segments the loop doesn't run.
    for (DayCompensationSegment& segment : segments) {
        segment.share = static_cast<double>(segment.minutes) / static_cast<double>(total);
    }
    return segments;
}

// Several cycles may share a work date, and their minutes and values add up in one entry. Negative
// minutes count as 0 per row, so they can't reduce what another cycle of that day brought in.
std::map<domain::LocalDate, DayCompensationTotals>
build_compensation_day_totals(const std::vector<AttendanceCycleRow>& rows)
{
    std::map<domain::LocalDate, DayCompensationTotals> by_date;
    for (const AttendanceCycleRow& row : rows) {
        DayCompensationTotals& totals = by_date[row.work_date];
        totals.work_date = row.work_date;
        totals.worked_minutes += std::max<std::int64_t>(row.worked_minutes, 0);
        totals.base_work_value += row.valuation.base_work_value;
        totals.total_surcharge_value += row.valuation.total_surcharge_value;
        totals.estimated_compensation_value += row.valuation.estimated_compensation_value;
        for (std::size_t i = 0; i < kPayBandCount; ++i) {
            const BandSpec& spec = band_specs()[i];
            if (spec.concept_id) {
                const domain::SurchargeValue& value = row.valuation.concept_value(*spec.concept_id);
                totals.band_minutes[i] += std::max<std::int64_t>(value.minutes, 0);
                totals.band_values[i] += value.value;
            } else {
                totals.band_minutes[i] += std::max<std::int64_t>(row.valuation.base_work_minutes, 0);
                totals.band_values[i] += row.valuation.base_work_value;
            }
        }
    }
    // Segments wait until every row is summed, since their rounding and shares apply to the whole
    // day. Overtime of 30 minutes in "OT_DAY" and 45 in "OT_NIGHT" gives 75 payable minutes,
    // whatever the base bands hold.
    for (auto& [date, totals] : by_date) {
        totals.segments = build_day_compensation_segments(totals);
        totals.compensation_total_minutes = 0;
        for (const DayCompensationSegment& segment : totals.segments) {
            totals.compensation_total_minutes += segment.minutes;
        }
        totals.payable_overtime_minutes = 0;
        for (std::size_t i = kFirstOvertimeBand; i < kPayBandCount; ++i) {
            totals.payable_overtime_minutes += std::max<std::int64_t>(totals.band_minutes[i], 0);
        }
    }
    return by_date;
}

// Expects `week_start` to be a Monday: the day offset doubles as the weekday number, both for the
// name and for the comparison with the rest weekday.
WeeklyCompensationContext
build_weekly_compensation_context(const WeeklyCompensationSources& sources,
                                  std::int64_t employee_id,
                                  const domain::LocalDate& week_start,
                                  const domain::LocalDate& today,
                                  const std::map<domain::LocalDate, DayCompensationTotals>& day_totals,
                                  const std::map<domain::LocalDate, CalendarDayStatus>& statuses)
{
    WeeklyCompensationContext context;
    context.week_start = week_start;
    context.week_end = domain::add_days(week_start, 6);
    // For a week still to come this falls before `week_start`, so no day of it counts a deficit.
    const domain::LocalDate reference_end = std::min(context.week_end, today);

    // At least one workday, because the weekly limit is divided by this number.
    const int workdays = std::max(sources.dashboard.resolve_employee_workdays_per_week(employee_id), 1);
    const std::int64_t weekly_limit =
        static_cast<std::int64_t>(std::max(sources.settings.get_weekly_hours_limit(week_start), 0)) * 60;
    // A limit of 44 hours over 6 workdays gives 2640 / 6 = 440 minutes a day.
    const std::int64_t default_plan =
        weekly_limit == 0 ? 0
                          : static_cast<std::int64_t>(std::nearbyint(static_cast<double>(weekly_limit) / workdays));
    // A future week looks up its rest day as of its own start instead of today, which lies outside
    // it.
    const domain::LocalDate rest_reference = reference_end < week_start ? week_start : reference_end;
    const int rest_weekday = sources.dashboard.resolve_observed_sunday_weekday(employee_id, rest_reference).weekday;

    const OvertimeNegotiationBucket bucket =
        sources.records.load_overtime_negotiation_bucket(employee_id, week_start);
    const domain::Json& plans = bucket.custom_daily_plan_minutes;
    const domain::Json& claims = bucket.weekly_compensation_claim_minutes;

    int planned_days = 0;
    for (int offset = 0; offset < 7; ++offset) {
        WeeklyCompensationDay day;
        day.date = domain::add_days(week_start, offset);
        const std::string iso = domain::format_date(day.date);
        day.weekday = domain::weekday_name(offset);
        if (const auto status = statuses.find(day.date); status != statuses.end()) {
            day.status = status->second;
        }
        // Workdays are handed out from Monday on, skipping the rest day, until the quota is used
        // up: with 5 workdays and Sunday as rest day, Saturday gets no plan. A custom plan
        // replaces the default only on such a day, and one of 0 minutes still uses up a workday.
        if (offset != rest_weekday && planned_days < workdays) {
            ++planned_days;
            day.planned_minutes = std::max<std::int64_t>(
                plans.is_object() && plans.contains(iso) ? json_minutes(plans.at(iso)) : default_plan, 0);
        }
        const auto totals = day_totals.find(day.date);
        if (totals != day_totals.end()) {
            day.worked_minutes = std::max<std::int64_t>(totals->second.worked_minutes, 0);
            day.segments = totals->second.segments;
            day.compensation_total_minutes = totals->second.compensation_total_minutes;
        }
        context.week_worked_minutes += day.worked_minutes;
        // Today is included, with its full plan. Deficits are taken day by day, so extra work on
        // one day doesn't offset another: 420 worked of 480 planned leaves 60, while 540 worked
        // leaves 0.
        if (day.date <= reference_end) {
            day.deficit_minutes = std::max<std::int64_t>(day.planned_minutes - day.worked_minutes, 0);
            context.total_deficit_minutes += day.deficit_minutes;
        }
        const domain::Json day_claims =
            claims.is_object() && claims.contains(iso) ? claims.at(iso) : domain::Json::object();
        // Claims are read through the day's overtime segments, so a stored claim for a band
        // without minutes that day is ignored.
        for (const DayCompensationSegment& segment : day.segments) {
            const std::string code = domain::to_upper_ascii(segment.code);
            if (!is_overtime_band(code) || segment.minutes <= 0) {
                continue;
            }
            WeeklyClaimOption option{code, pay_band_label(code), segment.minutes, 0};
            // A claim can't exceed the overtime behind it: 90 stored minutes against a 60-minute
            // segment count as 60.
            option.claimed_minutes = std::clamp<std::int64_t>(json_minutes_at(day_claims, code.c_str()), 0, segment.minutes);
            context.claimed_minutes += option.claimed_minutes;
            day.claim_options.push_back(std::move(option));
        }
        context.days.push_back(std::move(day));
    }
    // A week with neither work nor claims shows no total to compensate, though its days keep their
    // own deficits.
    if (context.week_worked_minutes == 0 && context.claimed_minutes == 0) {
        context.total_deficit_minutes = 0;
    }
    // With a deficit of 120 minutes, claims of 90 leave 30 and claims of 150 leave 0.
    context.remaining_minutes = std::max<std::int64_t>(context.total_deficit_minutes - context.claimed_minutes, 0);
    // Existing claims keep the week enabled even when no deficit is left, so they can still be
    // reached.
    context.enabled = (context.week_worked_minutes > 0 && context.total_deficit_minutes > 0)
                      || context.claimed_minutes > 0;
    return context;
}

// Claims are passed on as given; the limit to each segment's minutes is applied when the weekly
// context reads stored claims.
void save_weekly_compensation_claims(DashboardService& dashboard,
                                     std::int64_t employee_id,
                                     const domain::LocalDate& week_start,
                                     const WeeklyClaims& claims,
                                     std::optional<std::int64_t> actor_user_id)
{
    dashboard.save_weekly_compensation_claims(employee_id, week_start, claims, actor_user_id);
}

// Without `week_sources` the page carries the range and day totals, and `weeks` stays empty.
EmployeeCalendarPage load_employee_calendar_page(const ReportService& reports,
                                                 const WeeklyCompensationSources* week_sources,
                                                 const EmployeeCalendarPageRequest& request)
{
    EmployeeCalendarPage page;
    page.range = reports.get_employee_calendar_range(request.employee_id,
                                                     request.from_date,
                                                     request.to_date,
                                                     request.employment_starts_on,
                                                     request.employment_ends_on);
    page.day_totals = build_compensation_day_totals(
        reports.get_attendance_cycles(request.from_date, request.to_date, request.employee_id));
    if (week_sources == nullptr) {
        return page;
    }
    std::map<domain::LocalDate, CalendarDayStatus> statuses;
    for (const EmployeeCalendarDay& day : page.range.days) {
        statuses[day.work_date] = day.status;
    }
    // Starts at the Monday of the week holding `from_date`, so a range beginning on a Wednesday
    // still gets an entry for that week, keyed by its Monday.
    for (domain::LocalDate monday = domain::week_start(request.from_date); monday <= request.to_date;
         monday = domain::add_days(monday, 7)) {
        page.weeks[monday] = build_weekly_compensation_context(
            *week_sources, request.employee_id, monday, request.today, page.day_totals, statuses);
    }
    return page;
}

// The work date is passed twice, as the day negotiated and as the reference day, so the week is
// seen from that day and not from today.
OvertimeNegotiationContext load_calendar_negotiation_week(const DashboardService& dashboard,
                                                          std::int64_t employee_id,
                                                          const domain::LocalDate& work_date)
{
    return dashboard.get_overtime_negotiation_context(employee_id, work_date, work_date);
}

void store_calendar_negotiation_answer(DashboardService& dashboard,
                                       std::int64_t employee_id,
                                       const domain::LocalDate& work_date,
                                       const NegotiationAnswer& answer,
                                       std::optional<std::int64_t> actor_user_id)
{
    // The presence of a plan decides the route, not its content: an empty plan still goes to the
    // weekly call. Without one, just the day's accepted minutes are stored; with one, plan and
    // accepted minutes go together in a single call.
    if (!answer.plan_minutes_by_date) {
        dashboard.accept_daily_overtime_negotiation(
            employee_id, work_date, answer.accepted_minutes, std::nullopt, actor_user_id);
        return;
    }
    dashboard.set_weekly_negotiation_plan(
        employee_id, work_date, *answer.plan_minutes_by_date, answer.accepted_minutes, work_date, actor_user_id);
}

} // namespace velmora::application
