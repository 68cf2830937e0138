/*
 * Checks how the dashboard queries behave when dispatched through the message bus: what progress
 * they report, where they notice a cancellation, and that they also answer without a context. The
 * fixture registers the handlers on its own bus and collects the progress reports in a list. The
 * fake clock's read counter shows whether the service behind a handler ran.
 */
#include "velmora/application/services/dashboard/dashboard_queries.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard_fixture.h"
#include "velmora/application/message_bus.h"

namespace velmora::application {
namespace {

// The service reads the clock first thing, so its reads tell whether it was called.
class DashboardQueriesTest : public DashboardTest
{
protected:
    DashboardQueriesTest()
    {
        // The counter is reset last, so clock reads made while the fixture was being set up do not
        // count as calls of the service.
        register_dashboard_queries(m_bus, m_dashboard);
        m_clock->reset_local_reads();
    }

    MessageBus m_bus;
    std::vector<std::pair<int, std::string>> m_progress;
};

TEST_F(DashboardQueriesTest, ACancelledContextStopsBeforeTheService)
{
    BasicOperationContext context(
        "c1", [&](int value, const std::string& message) { m_progress.emplace_back(value, message); });
    // Cancelled before either dispatch, so both queries must throw with no clock read and no
    // progress report.
    context.cancel();

    EXPECT_THROW(m_bus.dispatch(DashboardSummaryQuery{{2026, 8, 4}}, &context), TaskCancelledError);
    EXPECT_THROW(m_bus.dispatch(EmployeeMarkingsQuery{1, {2026, 8, 4}}, &context), TaskCancelledError);

    EXPECT_EQ(m_clock->local_reads(), 0);
    EXPECT_TRUE(m_progress.empty());
}

// The progress callback cancels the context at the first report, which places the cancellation in
// the middle of the query. The service still runs, as the clock reads show, but the report of 100
// must not follow.
TEST_F(DashboardQueriesTest, CancelledDuringTheSummaryReportsNoCompletion)
{
    BasicOperationContext* running = nullptr;
    BasicOperationContext context("c2", [&](int value, const std::string& message) {
        m_progress.emplace_back(value, message);
        running->cancel();
    });
    // Must be set before the dispatch, because the callback dereferences this pointer at the first
    // report.
    running = &context;

    EXPECT_THROW(m_bus.dispatch(DashboardSummaryQuery{{2026, 8, 4}}, &context), TaskCancelledError);

    EXPECT_GT(m_clock->local_reads(), 0);
    EXPECT_EQ(m_progress, (std::vector<std::pair<int, std::string>>{{10, "Consultando información local"}}));
}

TEST_F(DashboardQueriesTest, ReportsProgressAroundTheSummaryAndAnswersWithoutAContext)
{
    BasicOperationContext context(
        "c3", [&](int value, const std::string& message) { m_progress.emplace_back(value, message); });
    EXPECT_EQ(m_bus.dispatch(DashboardSummaryQuery{{2026, 8, 4}}, &context)["date"], "2026-08-04");
    EXPECT_EQ(
        m_progress,
        (std::vector<std::pair<int, std::string>>{{10, "Consultando información local"}, {100, "Resumen preparado"}}));

    const std::int64_t employee = add_employee("Marcas");
    mark(employee, at({2026, 8, 4}, 8), domain::EventType::CHECK_IN);
    // Dispatched with no context, so the handler must cope without anyone to report to or to ask
    // about cancellation. The single 08:00 marking is the one event counted.
    EXPECT_EQ(m_bus.dispatch(DashboardSummaryQuery{{2026, 8, 4}})["events_today"], 1);
    const domain::Json markings = m_bus.dispatch(EmployeeMarkingsQuery{employee, {2026, 8, 4}});
    ASSERT_EQ(markings.size(), 1u);
    EXPECT_EQ(markings[0]["event_type"], "CHECK_IN");
    EXPECT_EQ(markings[0]["registered_by_name"], nullptr);
}

} // namespace
} // namespace velmora::application
