/*
 * Prices overtime minutes and lists the rates they can be paid at. Settings, wages and prefetched
 * attendance cycles are kept inside the estimator after the first read, so one instance gives
 * consistent prices across many calls. The daily breakdown takes an employee's cycles, adds up
 * their overtime by concept, scales the rows to the requested minutes and falls back to one
 * single-rate row when there are none. prefetch_cycles is an optional step before a series of
 * breakdowns and helps just those with the same dates and reference time.
 */
#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"

#include <algorithm>
#include <array>
#include <exception>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

// An entry of the table below. Its position there also indexes the totals in
// build_daily_overtime_breakdown, so the order of the table decides the order of the rows.
struct OvertimeConcept
{
    domain::SurchargeConcept id;
    const char* label;
};

// The order the breakdown lists its rows.
constexpr std::array<OvertimeConcept, 6> kOvertimeConcepts = {{
    {domain::SurchargeConcept::OVERTIME_DAY, "Extra diurna"},
    {domain::SurchargeConcept::OVERTIME_NIGHT, "Extra nocturna"},
    {domain::SurchargeConcept::OVERTIME_SUNDAY_DAY, "Extra dominical/festiva diurna"},
    {domain::SurchargeConcept::OVERTIME_SUNDAY_NIGHT, "Extra dominical/festiva nocturna"},
    {domain::SurchargeConcept::OVERTIME_REST_DAY, "Extra dia descanso diurna"},
    {domain::SurchargeConcept::OVERTIME_REST_NIGHT, "Extra dia descanso nocturna"},
}};

// Turns a fraction into percent text, 0.25 into "25.00", without the percent sign.
std::string percent_text(double rate)
{
    const std::string text = domain::fixed_decimal_text(domain::round_half_even(rate * 100.0, 2), 2);
    // A tiny negative rate such as -0.00001 rounds to "-0.00"; the sign is removed for display.
    return text == "-0.00" ? "0.00" : text;
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
std::int64_t round_minutes(double minutes)
{
    return static_cast<std::int64_t>(domain::round_half_even(minutes, 0));
}

} // namespace

domain::Json to_json(const OvertimeRateOption& option)
{
    domain::Json out = domain::Json::object();
    out["code"] = option.code;
    out["label"] = option.label;
    out["rate"] = option.rate;
    return out;
}

// Sends figures both raw and ready for display; a rate of 0.25 becomes rate 0.25, rate_percent
// 25.0 and rate_display "25.00%".
domain::Json to_json(const OvertimeBreakdownRow& row)
{
    domain::Json out = domain::Json::object();
    out["code"] = row.code;
    out["label"] = row.label;
    out["minutes"] = row.minutes;
    out["minutes_display"] = domain::format_minutes(static_cast<long long>(row.minutes));
    out["rate"] = row.rate;
    out["rate_percent"] = domain::round_half_even(row.rate * 100.0, 2);
    out["rate_display"] = percent_text(row.rate) + "%";
    out["value"] = row.value;
    out["value_display"] = domain::format_money(row.value);
    return out;
}

domain::Json to_json(const std::vector<OvertimeBreakdownRow>& rows)
{
    // Starting from an array makes an empty breakdown come out as [] instead of null.
    domain::Json out = domain::Json::array();
    for (const auto& row : rows) {
        out.push_back(to_json(row));
    }
    return out;
}

// Fits the rows to `extra_minutes` while keeping their proportions, because the cycles can hold a
// different number of overtime minutes than the caller wants priced.
void scale_breakdown_rows(std::vector<OvertimeBreakdownRow>& rows, std::int64_t extra_minutes)
{
    std::int64_t sum = 0;
    for (const auto& row : rows) {
        sum += row.minutes;
    }
    // The check on `sum` guards the division below. With no extra minutes requested the rows stay
    // as they are and are not scaled to zero.
    if (extra_minutes <= 0 || sum <= 0 || sum == extra_minutes) {
        return;
    }
    const double ratio = static_cast<double>(extra_minutes) / static_cast<double>(sum);
    std::int64_t scaled_sum = 0;
    for (auto& row : rows) {
        row.minutes = round_minutes(static_cast<double>(row.minutes) * ratio);
        // Money follows the exact ratio, not the rounded minutes, so the one-off minute correction
        // below does not change a value.
        row.value = domain::round_half_even(row.value * ratio, 2);
        scaled_sum += row.minutes;
    }
    // Rounding each row alone can miss the target: three rows of 50 scaled to 100 become 33 each,
    // 99 together, and the first one is raised to 34. The largest row takes the difference because
    // it distorts that row the least.
    if (scaled_sum != extra_minutes && !rows.empty()) {
        // The first of equal rows takes the rounding difference.
        auto largest = rows.begin();
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            if (it->minutes > largest->minutes) {
                largest = it;
            }
        }
        // When rounding went up the correction is negative; the floor keeps the row from dropping
        // below zero.
        largest->minutes = std::max<std::int64_t>(largest->minutes + extra_minutes - scaled_sum, 0);
    }
}

// The report may be null. Prefetching then does nothing, and a breakdown with extra minutes
// consists of the single-rate row.
OvertimeCostEstimator::OvertimeCostEstimator(const SettingsService& settings, const ReportService* report)
    : m_settings(settings)
    , m_report(report)
{}

// Read from the settings on first use and kept; a negative setting counts as no surcharge.
double OvertimeCostEstimator::overtime_day_rate() const
{
    if (!m_overtime_day_rate) {
        m_overtime_day_rate = std::max(m_settings.get_float(domain::kSettings.overtime_day_rate), 0.0);
    }
    return *m_overtime_day_rate;
}

double OvertimeCostEstimator::overtime_night_rate() const
{
    if (!m_overtime_night_rate) {
        m_overtime_night_rate = m_settings.get_float(domain::kSettings.overtime_night_rate);
    }
    return *m_overtime_night_rate;
}

bool OvertimeCostEstimator::use_sunday_rates() const
{
    if (!m_use_sunday_rates) {
        m_use_sunday_rates = m_settings.get_bool(domain::kSettings.use_sunday_rates);
    }
    return *m_use_sunday_rates;
}

// Cached per date, since the rates in effect are looked up for a particular day.
domain::SundayRates OvertimeCostEstimator::sunday_rates(const domain::LocalDate& date) const
{
    auto found = m_sunday_rates.find(date);
    if (found == m_sunday_rates.end()) {
        found = m_sunday_rates.emplace(date, m_settings.get_effective_sunday_rates(date)).first;
    }
    return found->second;
}

// An hour's pay before surcharges: the employee's own monthly wage divided by the monthly hours in
// effect on the date, for example 2,200,000 / 220 = 10,000. Without an employee, or without a wage
// of their own, it is the general value for that date.
double OvertimeCostEstimator::hourly_base_value(const domain::LocalDate& date,
                                                std::optional<std::int64_t> employee_id) const
{
    auto base = m_minimum_bases.find(date);
    if (base == m_minimum_bases.end()) {
        // The pair holds the general hourly value and the monthly hours. The hours are at least 1
        // because own wages are divided by them.
        base = m_minimum_bases
                   .emplace(date,
                            std::make_pair(m_settings.get_hourly_base_value(date, std::nullopt),
                                           std::max(1, m_settings.get_monthly_hours_reference(date))))
                   .first;
    }
    if (!employee_id) {
        return base->second.first;
    }
    // The wage map is read once per call; an employee without a wage of their own earns the minimum.
    if (!m_wages) {
        m_wages = m_settings.get_employee_monthly_wages();
    }
    const auto own = m_wages->find(*employee_id);
    if (!own) {
        return base->second.first;
    }
    return *own / base->second.second;
}

// Prices all the minutes at the daytime rate, whatever hours they were worked. With a base of
// 10,000 and a rate of 0.25, 90 minutes cost 1.5 * 10,000 * 1.25 = 18,750. Zero or fewer minutes
// give an empty estimate, and the cost itself is returned unrounded.
OvertimeCostEstimate OvertimeCostEstimator::estimate_overtime_cost(const domain::LocalDate& date,
                                                                   std::int64_t overtime_minutes,
                                                                   std::optional<std::int64_t> employee_id) const
{
    if (overtime_minutes <= 0) {
        return {};
    }
    const double base = std::max(hourly_base_value(date, employee_id), 0.0);
    const double rate = overtime_day_rate();
    const double cost = static_cast<double>(overtime_minutes) / 60.0 * base * (1.0 + rate);
    return {cost, domain::format_money(cost), "Extra diurna " + percent_text(rate) + "%"};
}

std::vector<OvertimeRateOption> OvertimeCostEstimator::build_overtime_rate_options(const domain::LocalDate& target_date,
                                                                                   int observed_sunday_weekday) const
{
    const bool rest_day = domain::weekday(target_date) == observed_sunday_weekday;
    // OT_DAY has to stay first, because build_daily_overtime_breakdown takes the first option when
    // the code it looks for is not offered. A rest day changes the label here, not the rate.
    std::vector<OvertimeRateOption> options = {
        {"OT_DAY", rest_day ? "Extra diurna (dia de descanso)" : "Extra diurna", overtime_day_rate()},
        {"OT_NIGHT", "Extra nocturna", overtime_night_rate()},
    };
    if (use_sunday_rates()) {
        const domain::SundayRates rates = sunday_rates(target_date);
        options.push_back({"OT_SUNDAY_DAY", "Extra dominical/festiva diurna", rates.overtime_day});
        options.push_back({"OT_SUNDAY_NIGHT", "Extra dominical/festiva nocturna", rates.overtime_night});
    }
    return options;
}

// Fetches the cycles of several employees in one report call, so that employee_cycles can answer
// later requests for the same range and time from memory.
void OvertimeCostEstimator::prefetch_cycles(const domain::LocalDate& from_date,
                                            const domain::LocalDate& to_date,
                                            const domain::LocalDateTime& reference_time,
                                            const std::set<std::int64_t>& employee_ids,
                                            const HeldMarkings& held,
                                            const HeldResults& held_results) const
{
    if (!m_report || employee_ids.empty()) {
        return;
    }
    const CycleKey key{from_date, to_date, reference_time};
    // The key does not include the employees. A second prefetch for the same range and time is
    // skipped even for other people, whose cycles employee_cycles then requests one by one.
    if (m_cycles.contains(key)) {
        return;
    }
    // Only the employees concerned are valued: their rows are those of the company call.
    std::vector<AttendanceCycleRow> rows;
    try {
        rows = employee_ids.size() == 1 && !held && !held_results
                   ? m_report->get_attendance_cycles(from_date, to_date, *employee_ids.begin(), reference_time)
                   : m_report->get_attendance_cycles_of(
                         from_date, to_date, employee_ids, reference_time, held, held_results);
    } catch (const std::exception&) {
        // Nothing has been entered under the key yet, so after a failure each breakdown still
        // makes its own request.
        return;
    }
    auto& by_employee = m_cycles[key];
    for (auto& row : rows) {
        if (employee_ids.contains(row.employee_id)) {
            by_employee[row.employee_id].push_back(std::move(row));
        }
    }
    for (const std::int64_t id : employee_ids) {
        // An employee without cycles gets an empty list, which counts as an answer and spares a
        // second request.
        by_employee.try_emplace(id);
    }
}

// Answers from the prefetched cycles when range, reference time and employee all match, and
// otherwise asks the report directly. The result of such a direct request is not cached.
std::vector<AttendanceCycleRow>
OvertimeCostEstimator::employee_cycles(std::int64_t employee_id,
                                       const domain::LocalDate& from_date,
                                       const domain::LocalDate& to_date,
                                       const std::optional<domain::LocalDateTime>& reference) const
{
    const auto cached = m_cycles.find(CycleKey{from_date, to_date, reference});
    if (cached != m_cycles.end()) {
        const auto found = cached->second.find(employee_id);
        if (found != cached->second.end()) {
            return found->second;
        }
    }
    if (!m_report) {
        return {};
    }
    try {
        return m_report->get_attendance_cycles(from_date, to_date, employee_id, reference);
    } catch (const std::exception&) {
        // The alert and the negotiation fall back to the single-rate row.
        return {};
    }
}

OvertimeBreakdown
OvertimeCostEstimator::build_daily_overtime_breakdown(std::int64_t employee_id,
                                                      const domain::LocalDate& work_date,
                                                      int observed_sunday_weekday,
                                                      std::int64_t extra_minutes,
                                                      double hourly_base_value,
                                                      const std::optional<domain::LocalDateTime>& reference_time) const
{
    // The range reaches to the reference date when that is later than the work date. A prefetch
    // must have used the same two dates and the same time to be found.
    const domain::LocalDate to_date = reference_time ? std::max(work_date, reference_time->date) : work_date;
    struct Total
    {
        std::int64_t minutes = 0;
        double value = 0.0;
        double rate = 0.0;
    };
    std::array<Total, kOvertimeConcepts.size()> totals{};
    for (const auto& cycle : employee_cycles(employee_id, work_date, to_date, reference_time)) {
        for (std::size_t i = 0; i < kOvertimeConcepts.size(); ++i) {
            const domain::SurchargeValue& share = cycle.valuation.concept_value(kOvertimeConcepts[i].id);
            if (share.minutes <= 0) {
                continue;
            }
            // Each share is paid as base plus surcharge, like the single-rate estimate.
            const double base = static_cast<double>(share.minutes) / 60.0 * cycle.valuation.hourly_base_value;
            // Minutes and money add up over the cycles: 60 minutes at a base of 10,000 with a
            // surcharge of 2,500 add 12,500.
            totals[i].minutes += share.minutes;
            totals[i].value += base + share.value;
            // The rate is not averaged; the last cycle with minutes in the concept sets the one
            // that is shown.
            totals[i].rate = share.rate;
        }
    }
    OvertimeBreakdown out;
    for (std::size_t i = 0; i < kOvertimeConcepts.size(); ++i) {
        if (totals[i].minutes <= 0) {
            continue;
        }
        out.rows.push_back({domain::to_upper_ascii(domain::surcharge_key(kOvertimeConcepts[i].id)),
                            kOvertimeConcepts[i].label,
                            totals[i].minutes,
                            std::max(totals[i].rate, 0.0),
                            domain::round_half_even(std::max(totals[i].value, 0.0), 2)});
    }
    // Must come before the fallback and the total, so that both work on the final rows.
    scale_breakdown_rows(out.rows, extra_minutes);
    // Reached when there is no report, the report failed or the cycles hold no overtime; the
    // minutes are then priced at one rate.
    if (out.rows.empty() && extra_minutes > 0) {
        const auto options = build_overtime_rate_options(work_date, observed_sunday_weekday);
        const bool rest_day = domain::weekday(work_date) == observed_sunday_weekday;
        auto chosen = std::find_if(options.begin(), options.end(), [&](const OvertimeRateOption& option) {
            return option.code == (rest_day ? "OT_SUNDAY_DAY" : "OT_DAY");
        });
        // Happens on a rest day while Sunday rates are switched off. The first option is then
        // OT_DAY, and the list is not empty, so `chosen` can be dereferenced.
        if (chosen == options.end()) {
            chosen = options.begin();
        }
        const double value =
            static_cast<double>(extra_minutes) / 60.0 * std::max(hourly_base_value, 0.0) * (1.0 + chosen->rate);
        out.rows.push_back(
            {chosen->code, chosen->label, extra_minutes, chosen->rate, domain::round_half_even(value, 2)});
    }
    double total = 0.0;
    for (const auto& row : out.rows) {
        total += row.value;
    }
    // Added up from the rounded rows, so the total agrees with the listed values; rounding again
    // removes floating-point residue.
    out.total_value = domain::round_half_even(total, 2);
    return out;
}

} // namespace velmora::application
