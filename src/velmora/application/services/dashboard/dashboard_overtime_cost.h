#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/application/services/settings/employee_wages.h"
#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/domain/labour_law.h"

namespace velmora::application {

class SettingsService;

/// A single-rate estimate of overtime: minutes at the hourly base plus the day overtime surcharge.
struct OvertimeCostEstimate
{
    double value = 0.0;
    std::string display;
    std::string rate_label;

    bool operator==(const OvertimeCostEstimate&) const = default;
};

/// The overtime of one surcharge concept; `value` is base plus surcharge of those minutes.
struct OvertimeBreakdownRow
{
    std::string code;
    std::string label;
    std::int64_t minutes = 0;
    double rate = 0.0;
    double value = 0.0;
};

struct OvertimeBreakdown
{
    std::vector<OvertimeBreakdownRow> rows;
    /// Rounded to cents.
    double total_value = 0.0;
};

domain::Json to_json(const OvertimeRateOption& option);
/// With the texts: minutes, percent (two decimals), rate ("25.00%") and money.
domain::Json to_json(const OvertimeBreakdownRow& row);
domain::Json to_json(const std::vector<OvertimeBreakdownRow>& rows);

/// Rescales the rows so their minutes add up to `extra_minutes` (halves to even); values follow the same ratio and
/// the minutes lost to rounding go to the largest row. Nothing changes when `extra_minutes` or the rows' sum is 0.
void scale_breakdown_rows(std::vector<OvertimeBreakdownRow>& rows, std::int64_t extra_minutes);

/// Prices overtime for the dashboard and the negotiation. Reads the settings once per value and keeps them, so one
/// instance serves one call (a summary prices many alerts with the same few reads); not for sharing across threads.
class OvertimeCostEstimator
{
public:
    /// Without a report service the breakdown has no valued cycles and falls back to a single-rate row.
    OvertimeCostEstimator(const SettingsService& settings, const ReportService* report);

    /// Pesos per hour of the date and employee (the employee's own wage when set, else the minimum wage).
    double hourly_base_value(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const;

    /// (0.0, "", "") for no overtime; else minutes / 60 x base x (1 + day overtime rate), unrounded.
    OvertimeCostEstimate estimate_overtime_cost(const domain::LocalDate& date,
                                                std::int64_t overtime_minutes,
                                                std::optional<std::int64_t> employee_id) const;

    /// Day and night overtime, then the Sunday and holiday pair when Sunday rates are in use.
    std::vector<OvertimeRateOption> build_overtime_rate_options(const domain::LocalDate& target_date,
                                                                int observed_sunday_weekday) const;

    /// The extra minutes of the day split by the overtime concepts of the employee's valued cycles (evaluated at
    /// `reference_time`), scaled to `extra_minutes`; a single row at the rate option of the day when the cycles
    /// hold no overtime. A failing valuation counts as no cycles.
    OvertimeBreakdown build_daily_overtime_breakdown(std::int64_t employee_id,
                                                     const domain::LocalDate& work_date,
                                                     int observed_sunday_weekday,
                                                     std::int64_t extra_minutes,
                                                     double hourly_base_value,
                                                     const std::optional<domain::LocalDateTime>& reference_time) const;

    /// Values the cycles of several employees in one report call, for the later breakdowns of the same range and
    /// reference time; markings `held` and results `held_results` answer for are not read again. A failing
    /// valuation leaves nothing stored (the breakdowns then read per employee).
    void prefetch_cycles(const domain::LocalDate& from_date,
                         const domain::LocalDate& to_date,
                         const domain::LocalDateTime& reference_time,
                         const std::set<std::int64_t>& employee_ids,
                         const HeldMarkings& held = {},
                         const HeldResults& held_results = {}) const;

private:
    using CycleKey = std::tuple<domain::LocalDate, domain::LocalDate, std::optional<domain::LocalDateTime>>;

    std::vector<AttendanceCycleRow> employee_cycles(std::int64_t employee_id,
                                                    const domain::LocalDate& from_date,
                                                    const domain::LocalDate& to_date,
                                                    const std::optional<domain::LocalDateTime>& reference) const;
    double overtime_day_rate() const;
    double overtime_night_rate() const;
    bool use_sunday_rates() const;
    domain::SundayRates sunday_rates(const domain::LocalDate& date) const;

    const SettingsService& m_settings;
    const ReportService* m_report;
    mutable std::optional<double> m_overtime_day_rate;
    mutable std::optional<double> m_overtime_night_rate;
    mutable std::optional<bool> m_use_sunday_rates;
    mutable std::optional<EmployeeWages> m_wages;
    mutable std::map<domain::LocalDate, domain::SundayRates> m_sunday_rates;
    mutable std::map<domain::LocalDate, std::pair<double, int>> m_minimum_bases;
    mutable std::map<CycleKey, std::map<std::int64_t, std::vector<AttendanceCycleRow>>> m_cycles;
};

} // namespace velmora::application
