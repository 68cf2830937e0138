#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/domain/date_time.h"
#include "velmora/domain/setting_catalogue.h"

namespace velmora::application {

class SettingsService;
/// The stored form of a week's record, in overtime_negotiation_bucket.h: JSON stays behind that header.
struct OvertimeNegotiationBucket;

/// Settings-key prefix of the per-employee, per-week negotiation record.
inline constexpr const char* NEGOTIATION_SETTING_KEY_PREFIX = domain::kSettings.overtime_negotiation.key.data();

/// What the valuation takes from a week's record: only the dates of that Monday-to-Sunday week.
struct WeeklyNegotiation
{
    std::map<domain::LocalDate, std::int64_t> accepted_daily_extra_minutes;
    std::map<domain::LocalDate, std::int64_t> custom_daily_plan_minutes;

    bool operator==(const WeeklyNegotiation&) const = default;
};

/// "overtime_negotiation|<employee id>|<week start ISO date>".
std::string negotiation_setting_key(std::int64_t employee_id, const domain::LocalDate& week_start);

/// Loads and saves the record through the settings, so each save is stamped with its author, audited and mirrored
/// into the settings snapshot. Reading never fails on the record's content.
class OvertimeNegotiationRecords
{
public:
    explicit OvertimeNegotiationRecords(SettingsService& settings);

    /// The cleaned record of the week holding `reference_day`.
    OvertimeNegotiationBucket load_overtime_negotiation_bucket(std::int64_t employee_id,
                                                               const domain::LocalDate& reference_day) const;
    /// Rewrites the whole record of the week holding `reference_day` (the last write wins).
    void save_overtime_negotiation_bucket(std::int64_t employee_id,
                                          const domain::LocalDate& reference_day,
                                          const OvertimeNegotiationBucket& bucket,
                                          std::optional<std::int64_t> actor_user_id);
    /// Accepted minutes and custom plans of the record keyed by `week_start`, limited to that week's dates.
    WeeklyNegotiation load_weekly_dashboard_negotiation(std::int64_t employee_id,
                                                        const domain::LocalDate& week_start) const;
    /// The stored records of every week of the employee, by key, read at once for `weekly_dashboard_negotiation`.
    std::map<std::string, std::string, std::less<>> load_record_texts(std::int64_t employee_id) const;
    /// What `load_weekly_dashboard_negotiation` gives, taken from the texts `load_record_texts` read.
    static WeeklyNegotiation weekly_dashboard_negotiation(const std::map<std::string, std::string, std::less<>>& texts,
                                                          std::int64_t employee_id,
                                                          const domain::LocalDate& week_start);
    /// Date of the week → total claimed minutes over all band codes; only totals above 0.
    std::map<domain::LocalDate, std::int64_t>
    load_weekly_compensation_claim_totals(std::int64_t employee_id, const domain::LocalDate& week_start) const;

private:
    std::string load_record_text(std::int64_t employee_id, const domain::LocalDate& week_start) const;

    SettingsService& m_settings;
};

} // namespace velmora::application
