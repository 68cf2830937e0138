#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/cycle_valuation.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class SettingsService;

/// What the cycle report reads of the settings besides the valuation rules.
class ReportSettings : public domain::ValuationRules
{
public:
    /// Whole hours of ordinary work allowed in the week, at the date.
    virtual int weekly_hours_limit(const domain::LocalDate& date) const = 0;
    /// 1 to 7.
    virtual int workdays_per_week() const = 0;
    /// Schedules are informative only and every day is valued schedule-free.
    virtual bool schedule_informative_only_mode() const = 0;
    /// `max_shift_hours` when stored as a whole number, else the fallback.
    virtual int max_shift_hours(int fallback) const = 0;
};

/// The labour rules of the valuation and the cycle report, read from the settings at each call.
class SettingsReportRules : public ReportSettings
{
public:
    explicit SettingsReportRules(const SettingsService& settings);

    domain::LocalTime day_start() const override;
    domain::LocalTime night_start(const domain::LocalDate& date) const override;
    double hourly_base(const domain::LocalDate& date, std::optional<std::int64_t> employee_id) const override;
    domain::SundayRates sunday_rates(const domain::LocalDate& date) const override;
    double night_surcharge_rate() const override;
    double overtime_day_rate() const override;
    double overtime_night_rate() const override;
    bool use_sunday_rates() const override;
    std::string pay_timing_regular() const override;
    std::string pay_timing_surcharges() const override;
    std::string pay_timing_overtime() const override;
    int weekly_hours_limit(const domain::LocalDate& date) const override;
    int workdays_per_week() const override;
    bool schedule_informative_only_mode() const override;
    int max_shift_hours(int fallback) const override;

private:
    const SettingsService& m_settings;
};

} // namespace velmora::application
