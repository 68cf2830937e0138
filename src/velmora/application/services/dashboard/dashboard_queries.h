#pragma once

#include <cstdint>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class DashboardService;
class MessageBus;
class OperationContext;

/// The summary of one day (the dashboard tab dispatches it inside a background job, with the job's context).
struct DashboardSummaryQuery
{
    domain::LocalDate target_date;

    bool operator==(const DashboardSummaryQuery&) const = default;
};

/// One employee's raw markings of one work day (dispatched on the UI thread, without a context).
struct EmployeeMarkingsQuery
{
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;

    bool operator==(const EmployeeMarkingsQuery&) const = default;
};

/// The summary of the query's day, typed: the context (when given) is checked for cancellation before and after the
/// service call and told the progress. What the dashboard tab runs in its job; the bus handler answers its map.
DashboardDailySummary
load_daily_summary(const DashboardService& dashboard, const DashboardSummaryQuery& query, OperationContext* context);

/// Registers the summary handler, then the markings handler. A bus that already handles either type refuses with
/// its duplicate-handler error. The handlers check the caller's context (when given) for cancellation around the
/// service call and report the summary's progress; errors of the service and the cancellation reach the caller.
void register_dashboard_queries(MessageBus& bus, const DashboardService& dashboard);

} // namespace velmora::application
