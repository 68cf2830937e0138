#pragma once

#include <cstdint>
#include <vector>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class DashboardService;
class MessageBus;

/// The summary of one day (the dashboard tab dispatches it inside a background job, with the job's context).
struct DashboardSummaryQuery
{
    using Result = DashboardDailySummary;

    domain::LocalDate target_date;

    bool operator==(const DashboardSummaryQuery&) const = default;
};

/// One employee's raw markings of one work day, in the order of `get_employee_markings`.
struct EmployeeMarkingsQuery
{
    using Result = std::vector<EmployeeMarkingRow>;

    std::int64_t employee_id = 0;
    domain::LocalDate work_date;

    bool operator==(const EmployeeMarkingsQuery&) const = default;
};

/// Registers the summary handler, then the markings handler. A bus that already handles either type refuses with
/// its duplicate-handler error. The handlers check the caller's context (when given) for cancellation around the
/// service call and report the summary's progress; errors of the service and the cancellation reach the caller.
/// `dashboard` must outlive the bus's use.
void register_dashboard_queries(MessageBus& bus, const DashboardService& dashboard);

} // namespace velmora::application
