/*
 * Reads and writes an employee's overtime negotiation of a week as JSON text under one settings
 * key per employee and week. Two ways of reading share the same converters: the bucket functions
 * clean all four members and keep the date keys as stored, while the weekly readers take only the
 * dates of the asked week and return maps by parsed date. Both read damaged text as an empty
 * record and drop entries that do not convert. No record is cached here, so each load asks the
 * settings service again.
 */
#include "velmora/application/services/valuation/overtime_negotiation_record.h"

#include <cmath>
#include <limits>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

using domain::Json;
using domain::LocalDate;

constexpr const char* kAccepted = "accepted_daily_extra_minutes";
constexpr const char* kCustomPlan = "custom_daily_plan_minutes";
constexpr const char* kRateCode = "accepted_daily_rate_code";
constexpr const char* kClaims = "weekly_compensation_claim_minutes";

Json parse_object(std::string_view text)
{
    // Only ValueError is turned into an empty record; another exception still reaches the caller.
    // Valid JSON of another kind, such as an array, is emptied too.
    try {
        Json value = domain::parse_json(std::string(text));
        return value.is_object() ? value : Json::object();
    } catch (const domain::ValueError&) {
        return Json::object();
    }
}

// Converting a double outside the 64-bit range to an integer is undefined, so the limit sits a
// little below 2^63, and infinities and NaN are refused. 7.9 gives 7 and -7.9 gives -7.
std::optional<std::int64_t> truncated_minutes(double number)
{
    const double whole = std::trunc(number);
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

/// Whole minutes of a stored value: null counts 0, a number or numeric text reads with any fraction cut toward
/// zero; anything else does not convert. The sign is kept; callers decide what a negative means.
std::optional<std::int64_t> whole_minutes(const Json& value)
{
    if (value.is_null()) {
        return 0;
    }
    // Booleans convert as well: true is 1 minute, false 0.
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::nullopt
                   : std::optional<std::int64_t>(static_cast<std::int64_t>(number));
    }
    if (value.is_number_float()) {
        return truncated_minutes(value.get<double>());
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Integer text first: it stays exact beyond a double's precision.
        if (const auto whole = read_setting_int(text)) {
            return whole;
        }
        // Text that is not an integer is tried as a decimal and cut like a stored number, so
        // "90.5" gives 90.
        const auto number = read_setting_float(text);
        return number ? truncated_minutes(*number) : std::nullopt;
    }
    return std::nullopt;
}

// Null gives an empty code, which clean_rate_codes drops. A value that is not text is spelled as
// JSON and upper-cased, so a stored number 12 becomes "12".
std::string code_text(const Json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return domain::to_upper_ascii(domain::trim(value.get_ref<const std::string&>()));
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "TRUE" : "FALSE";
    }
    return domain::to_upper_ascii(domain::dump_compact_utf8(value));
}

bool is_date_key(const std::string& key)
{
    return domain::parse_date(key).has_value();
}

/// Date → whole minutes (negatives as 0); keys keep their stored text.
Json clean_minutes(const Json& member)
{
    Json cleaned = Json::object();
    if (!member.is_object()) {
        return cleaned;
    }
    for (const auto& [key, value] : member.items()) {
        // A null value is kept as 0 minutes rather than dropped, because whole_minutes converts
        // it.
        const auto minutes = whole_minutes(value);
        if (is_date_key(key) && minutes) {
            cleaned[key] = std::max<std::int64_t>(0, *minutes);
        }
    }
    return cleaned;
}

Json clean_rate_codes(const Json& member)
{
    Json cleaned = Json::object();
    if (!member.is_object()) {
        return cleaned;
    }
    for (const auto& [key, value] : member.items()) {
        std::string code = code_text(value);
        if (is_date_key(key) && !code.empty()) {
            cleaned[key] = std::move(code);
        }
    }
    return cleaned;
}

Json clean_claims(const Json& member)
{
    Json cleaned = Json::object();
    if (!member.is_object()) {
        return cleaned;
    }
    for (const auto& [key, codes] : member.items()) {
        if (!is_date_key(key) || !codes.is_object()) {
            continue;
        }
        Json kept = Json::object();
        for (const auto& [code, value] : codes.items()) {
            // Codes that become equal after trimming and upper-casing share one entry and the
            // later one stands: "he" with 30 followed by " HE " with 45 leaves HE with 45. Zero
            // and negative claims are dropped, not kept as 0 as in clean_minutes.
            const std::string clean_code = domain::to_upper_ascii(domain::trim(code));
            const auto minutes = whole_minutes(value);
            if (!clean_code.empty() && minutes && *minutes > 0) {
                kept[clean_code] = *minutes;
            }
        }
        if (!kept.empty()) {
            cleaned[key] = std::move(kept);
        }
    }
    return cleaned;
}

// The result may refer into `record` and is then valid only as long as the record lives; the
// static empty object gives a missing member something lasting to refer to.
const Json& member_of(const Json& record, const char* name)
{
    static const Json kEmpty = Json::object();
    const auto found = record.find(name);
    return found == record.end() ? kEmpty : *found;
}

/// The date of `key` when it lies in the Monday-to-Sunday week starting at `week_start`.
std::optional<LocalDate> date_in_week(const std::string& key, const LocalDate& week_start)
{
    const auto date = domain::parse_date(key);
    // Both ends are included: from Monday the 3rd, the 3rd to the 9th pass and the 10th does not.
    // `week_start` is taken as given, so passing a Wednesday would shift the window.
    if (!date || *date < week_start || *date > domain::add_days(week_start, 6)) {
        return std::nullopt;
    }
    return date;
}

std::map<LocalDate, std::int64_t> week_minutes(const Json& member, const LocalDate& week_start)
{
    std::map<LocalDate, std::int64_t> minutes_by_date;
    if (!member.is_object()) {
        return minutes_by_date;
    }
    for (const auto& [key, value] : member.items()) {
        const auto date = date_in_week(key, week_start);
        const auto minutes = whole_minutes(value);
        if (date && minutes) {
            // Entries are keyed by the parsed date, not the text, so if two keys name the same
            // date the later one stands.
            minutes_by_date[*date] = std::max<std::int64_t>(0, *minutes);
        }
    }
    return minutes_by_date;
}

} // namespace

// `week_start` goes into the key unchanged. A caller holding another day of the week must first
// take domain::week_start of it, as the bucket methods do, or a different key is read.
std::string negotiation_setting_key(std::int64_t employee_id, const LocalDate& week_start)
{
    std::string key = NEGOTIATION_SETTING_KEY_PREFIX;
    key.append("|").append(std::to_string(employee_id)).append("|").append(domain::format_date(week_start));
    return key;
}

OvertimeNegotiationBucket parse_overtime_negotiation_bucket(std::string_view text)
{
    const Json record = parse_object(text);
    OvertimeNegotiationBucket bucket;
    bucket.accepted_daily_extra_minutes = clean_minutes(member_of(record, kAccepted));
    bucket.custom_daily_plan_minutes = clean_minutes(member_of(record, kCustomPlan));
    bucket.accepted_daily_rate_code = clean_rate_codes(member_of(record, kRateCode));
    bucket.weekly_compensation_claim_minutes = clean_claims(member_of(record, kClaims));
    return bucket;
}

std::string encode_overtime_negotiation_bucket(const OvertimeNegotiationBucket& bucket)
{
    // Only the member's kind is checked here; entries are written as the bucket holds them,
    // without the cleaning done on reading.
    const auto object_or_empty = [](const Json& member) {
        return member.is_object() ? member : Json::object();
    };
    Json record = Json::object();
    record[kAccepted] = object_or_empty(bucket.accepted_daily_extra_minutes);
    record[kCustomPlan] = object_or_empty(bucket.custom_daily_plan_minutes);
    record[kRateCode] = object_or_empty(bucket.accepted_daily_rate_code);
    record[kClaims] = object_or_empty(bucket.weekly_compensation_claim_minutes);
    return domain::dump_compact_ascii(record);
}

OvertimeNegotiationRecords::OvertimeNegotiationRecords(SettingsService& settings)
    : m_settings(settings)
{}

std::string OvertimeNegotiationRecords::load_record_text(std::int64_t employee_id, const LocalDate& week_start) const
{
    return m_settings.get_str(negotiation_setting_key(employee_id, week_start), "{}");
}

OvertimeNegotiationBucket
OvertimeNegotiationRecords::load_overtime_negotiation_bucket(std::int64_t employee_id,
                                                             const LocalDate& reference_day) const
{
    // Each day of a week reaches the same record, since the key is built from the week's start.
    const std::string key = negotiation_setting_key(employee_id, domain::week_start(reference_day));
    return parse_overtime_negotiation_bucket(m_settings.get_str(key, "{}"));
}

// The text is built from the bucket alone and nothing is merged from the stored record, so an
// entry missing from the bucket is missing from the saved text. To change one entry and keep the
// others, start from a loaded bucket.
void OvertimeNegotiationRecords::save_overtime_negotiation_bucket(std::int64_t employee_id,
                                                                  const LocalDate& reference_day,
                                                                  const OvertimeNegotiationBucket& bucket,
                                                                  std::optional<std::int64_t> actor_user_id)
{
    const std::string key = negotiation_setting_key(employee_id, domain::week_start(reference_day));
    (void)m_settings.set_str(key, encode_overtime_negotiation_bucket(bucket), actor_user_id);
}

namespace {

// Takes only the accepted and the planned minutes; rate codes and claims play no part in this
// form.
WeeklyNegotiation weekly_negotiation_of(const Json& record, const LocalDate& week_start)
{
    return WeeklyNegotiation{week_minutes(member_of(record, kAccepted), week_start),
                             week_minutes(member_of(record, kCustomPlan), week_start)};
}

} // namespace

WeeklyNegotiation OvertimeNegotiationRecords::load_weekly_dashboard_negotiation(std::int64_t employee_id,
                                                                                const LocalDate& week_start) const
{
    return weekly_negotiation_of(parse_object(load_record_text(employee_id, week_start)), week_start);
}

std::map<std::string, std::string, std::less<>>
OvertimeNegotiationRecords::load_record_texts(std::int64_t employee_id) const
{
    std::string prefix = NEGOTIATION_SETTING_KEY_PREFIX;
    // The closing bar ends the id, so the prefix of employee 1 does not also match the keys of
    // employee 12.
    prefix.append("|").append(std::to_string(employee_id)).append("|");
    return m_settings.texts_with_prefix(prefix);
}

// Reads a week as load_weekly_dashboard_negotiation does, but from texts fetched once by
// load_record_texts, so several weeks need no further settings read. A week without a text reads
// as an empty record.
WeeklyNegotiation
OvertimeNegotiationRecords::weekly_dashboard_negotiation(const std::map<std::string, std::string, std::less<>>& texts,
                                                         std::int64_t employee_id,
                                                         const LocalDate& week_start)
{
    const auto found = texts.find(negotiation_setting_key(employee_id, week_start));
    return weekly_negotiation_of(parse_object(found != texts.end() ? std::string_view(found->second) : "{}"),
                                 week_start);
}

std::map<LocalDate, std::int64_t>
OvertimeNegotiationRecords::load_weekly_compensation_claim_totals(std::int64_t employee_id,
                                                                  const LocalDate& week_start) const
{
    // `claims` must be a copy: member_of may refer into the temporary parsed record, which is gone
    // after this statement.
    const Json claims = member_of(parse_object(load_record_text(employee_id, week_start)), kClaims);
    std::map<LocalDate, std::int64_t> totals;
    if (!claims.is_object()) {
        return totals;
    }
    for (const auto& [key, codes] : claims.items()) {
        const auto date = date_in_week(key, week_start);
        if (!date || !codes.is_object()) {
            continue;
        }
        std::int64_t total = 0;
        for (const auto& [code, value] : codes.items()) {
            if (const auto minutes = whole_minutes(value)) {
                // Stored claims are summed directly, without clean_claims: values 30, -10 and "15"
                // give 30 + 0 + 15 = 45.
                total += std::max<std::int64_t>(0, *minutes);
            }
        }
        // A date with a total of 0 is left out, so a date in the result has claimed minutes.
        if (total > 0) {
            totals[*date] = total;
        }
    }
    return totals;
}

} // namespace velmora::application
