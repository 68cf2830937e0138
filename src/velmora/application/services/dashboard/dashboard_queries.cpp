/*
 * Connects the message bus to the dashboard service: each of two lambdas turns a query into one
 * service call and hands the result back. The lambdas hold the service by reference and keep no
 * state of their own, and an exception passes through them uncaught.
 */
#include "velmora/application/services/dashboard/dashboard_queries.h"

#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_service.h"

namespace velmora::application {

void register_dashboard_queries(MessageBus& bus, const DashboardService& dashboard)
{
    bus.register_handler<DashboardSummaryQuery>(
        [&dashboard](const DashboardSummaryQuery& query, OperationContext* context) {
            // The context is optional; without one the summary runs to its end with no progress
            // reported and no point at which to cancel it.
            if (context) {
                context->raise_if_cancelled();
                context->report_progress(10, "Consultando información local");
            }
            DashboardDailySummary summary = dashboard.get_daily_summary(query.target_date);
            // A cancellation during the computation ends here, before the completion is reported.
            if (context) {
                context->raise_if_cancelled();
                context->report_progress(100, "Resumen preparado");
            }
            return summary;
        });
    bus.register_handler<EmployeeMarkingsQuery>([&dashboard](const EmployeeMarkingsQuery& query,
                                                             OperationContext* context) {
        if (context) {
            context->raise_if_cancelled();
        }
        std::vector<EmployeeMarkingRow> markings = dashboard.get_employee_markings(query.employee_id, query.work_date);
        // Checked again so that markings read while the caller was cancelling are dropped instead
        // of returned.
        if (context) {
            context->raise_if_cancelled();
        }
        return markings;
    });
}

} // namespace velmora::application
