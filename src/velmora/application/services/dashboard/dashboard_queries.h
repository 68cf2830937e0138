#pragma once

#include <cstdint>
#include <vector>

#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class DashboardService;

/// The summary of one day (the dashboard tab dispatches it inside a background job, with the job's context).
struct DashboardSummaryQuery : BusMessageBase
{
    using Result = DashboardDailySummary;

    DashboardSummaryQuery() = default;
    explicit DashboardSummaryQuery(domain::LocalDate target_date)
        : target_date(target_date)
    {}

    domain::LocalDate target_date;

    bool operator==(const DashboardSummaryQuery&) const = default;
};

/// One employee's raw markings of one work day, in the order of `get_employee_markings`.
struct EmployeeMarkingsQuery : BusMessageBase
{
    using Result = std::vector<EmployeeMarkingRow>;

    EmployeeMarkingsQuery() = default;
    EmployeeMarkingsQuery(std::int64_t employee_id, domain::LocalDate work_date)
        : employee_id(employee_id)
        , work_date(work_date)
    {}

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
