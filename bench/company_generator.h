#pragma once

#include <cstdint>
#include <vector>

#include "velmora/application/services.h"
#include "velmora/domain/date_time.h"

namespace velmora::bench {

struct CompanyOptions
{
    int employees = 100;
    int months = 1;
    std::uint32_t seed = 20260301;
    domain::LocalDate first_day = domain::make_date(2026, 3, 1);
};

struct Company
{
    std::vector<std::int64_t> employee_ids;
    domain::LocalDate first_day;
    domain::LocalDate last_day;
    std::int64_t markings = 0;
    std::int64_t corrections = 0;
    std::int64_t leaves = 0;
    std::int64_t refused = 0;
};

/// The last day the generator writes for these options.
domain::LocalDate generated_last_day(const CompanyOptions& options);

/// Writes a seeded company through the services: a third each on a day schedule, an overnight schedule and no
/// schedule; four markings a day with a break, a correction now and then and a leave for some employees.
Company generate_company(application::Services services, const CompanyOptions& options, std::int64_t actor);

} // namespace velmora::bench
