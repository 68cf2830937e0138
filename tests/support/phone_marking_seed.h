#pragma once

#include <cstdint>
#include <string>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"

namespace velmora::test {

/// A decoded phone check-in ("CLOCK_IN") of `employee_id` from "phone-1" at branch "B1", at 13:00 UTC on
/// 1 March 2025, answering `challenge_id`; no evidence kept.
inline persistence::PhoneMarking phone_marking(const std::string& event_id,
                                               const std::string& token_id,
                                               std::int64_t employee_id,
                                               const std::string& challenge_id)
{
    persistence::PhoneMarking marking;
    marking.event_id = event_id;
    marking.token_id = token_id;
    marking.device_id = "phone-1";
    marking.employee_id = employee_id;
    marking.event_type = "CLOCK_IN";
    marking.occurred_at = domain::make_date_time(2025, 3, 1, 13);
    marking.branch_id = "B1";
    marking.challenge_id = challenge_id;
    return marking;
}

} // namespace velmora::test
