/*
 * Plain value records with no behaviour beyond member-wise equality: an account's login data, a
 * date range with an optional employee, and a manually entered marking. None of them checks its
 * own fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"

namespace velmora::domain {

/// What a successful login hands back about the account.
struct LoginResult
{
    std::int64_t user_id = 0;
    std::string username;
    std::string full_name;
    std::string role;
    std::string gender;

    bool operator==(const LoginResult&) const = default;
};

struct DateRangeFilter
{
    LocalDate start_date;
    LocalDate end_date;
    std::optional<std::int64_t> employee_id;

    bool operator==(const DateRangeFilter&) const = default;
};

struct ManualEventInput
{
    std::int64_t employee_id = 0;
    LocalDateTime event_time;
    // Text rather than an EventType, so it can hold a value that names no kind.
    std::string event_type;
    std::optional<std::string> observation;

    bool operator==(const ManualEventInput&) const = default;
};

} // namespace velmora::domain
