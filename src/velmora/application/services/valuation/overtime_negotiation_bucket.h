#pragma once

#include <string>
#include <string_view>

#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/domain/json.h"

namespace velmora::application {

/// One employee's overtime negotiation of one week. Each member is a JSON object keyed by ISO date text, kept in
/// stored order so an entry keeps its place and a new date is appended:
/// - `accepted_daily_extra_minutes`: date → whole minutes (0 or more) of the day's excess accepted as overtime;
/// - `custom_daily_plan_minutes`: date → planned whole minutes replacing the default share;
/// - `accepted_daily_rate_code`: date → upper-case rate code;
/// - `weekly_compensation_claim_minutes`: date → {band code → whole minutes above 0}.
struct OvertimeNegotiationBucket
{
    domain::Json accepted_daily_extra_minutes = domain::Json::object();
    domain::Json custom_daily_plan_minutes = domain::Json::object();
    domain::Json accepted_daily_rate_code = domain::Json::object();
    domain::Json weekly_compensation_claim_minutes = domain::Json::object();

    bool operator==(const OvertimeNegotiationBucket&) const = default;
};

/// Cleans a stored record: unreadable text or a non-object is an empty record; entries that do not convert are
/// dropped silently, dates outside the week included as they are.
OvertimeNegotiationBucket parse_overtime_negotiation_bucket(std::string_view text);
/// Compact, ASCII-escaped JSON with the four members in their fixed order; a member that is not an object is
/// written as an empty object.
std::string encode_overtime_negotiation_bucket(const OvertimeNegotiationBucket& bucket);

} // namespace velmora::application
