/*
 * Checks the handlers that put the dashboard's daily summary and employee markings behind the
 * message bus. Each test sends query objects to a bus wired by register_dashboard_queries and
 * compares the answer, the reported progress or the error with what the service itself gives.
 * CheckCountingContext drives cancellation by counting checks, while the fixture detects a service
 * call through clock reads and connection checkouts. Both counters run on through a test, so a
 * baseline has to be taken just before the dispatch being judged.
 */
#include "velmora/application/services/dashboard/dashboard_queries.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard_fixture.h"
#include "velmora/application/message_bus.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

using Progress = std::vector<std::pair<int, std::string>>;

/// A context that turns cancelled at its `cancel_at`-th check (0: never), as if a cancel arrived during the work
/// before that check; it records the progress it is told.
class CheckCountingContext final : public OperationContext
{
public:
    explicit CheckCountingContext(int cancel_at)
        : m_cancel_at(cancel_at)
    {}

    std::string correlation_id() const override
    {
        return "dash-1";
    }
    // A pure query: asking does not advance the count, so a handler may poll it without moving the
    // point at which raise_if_cancelled() throws.
    bool cancelled() const override
    {
        return m_cancel_at > 0 && m_checks >= m_cancel_at;
    }
    void raise_if_cancelled() override
    {
        // Counted before the test, so cancel_at 1 throws on the very first check, and cancel_at 2
        // lets one check pass and throws on the next.
        ++m_checks;
        if (cancelled()) {
            throw TaskCancelledError();
        }
    }
    void report_progress(int value, const std::string& message) override
    {
        progress.emplace_back(value, message);
    }

    Progress progress;

private:
    int m_cancel_at;
    int m_checks = 0;
};

// The service reads the clock and the database first thing, so those reads tell whether it was called.
class DashboardQueriesTest : public DashboardTest
{
protected:
    DashboardQueriesTest()
    {
        register_dashboard_queries(m_bus, m_dashboard);
        m_employee = add_employee("Marcas");
        mark(m_employee, at(kDay, 8), domain::EventType::CHECK_IN);
        // Adding the employee and the marking may read the clock, so the count starts again once
        // the setup is done.
        m_clock->reset_local_reads();
    }

    // Either sign is enough. The caller passes the checkout count it took before dispatching,
    // because that counter is compared and not reset.
    bool service_called(std::int64_t checkouts_before)
    {
        return m_clock->local_reads() > 0 || connection_checkouts() > checkouts_before;
    }

    static constexpr domain::LocalDate kDay{2026, 8, 4};
    MessageBus m_bus;
    std::int64_t m_employee = 0;
};

TEST_F(DashboardQueriesTest, CancellationBeforeOrDuringTheServiceCallStopsTheHandler)
{
    struct Case
    {
        const char* name;
        bool summary;
        int cancel_at;
        bool service_called;
        Progress progress;
    };
    // The handler checks once before the service call and once after it. With cancel_at 2 the
    // service has therefore run, and the summary has already reported its 10; the markings handler
    // reports nothing at all.
    const Case cases[] = {
        {"summary cancelled before dispatch", true, 1, false, {}},
        {"summary cancelled while computed", true, 2, true, {{10, "Consultando información local"}}},
        {"markings cancelled before dispatch", false, 1, false, {}},
        {"markings cancelled while read", false, 2, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, clock reads from an earlier case would make service_called() true for a
        // case cancelled before dispatch.
        m_clock->reset_local_reads();
        const std::int64_t checkouts = connection_checkouts();
        CheckCountingContext context(c.cancel_at);
        if (c.summary) {
            EXPECT_THROW(m_bus.dispatch(DashboardSummaryQuery{kDay}, &context), TaskCancelledError);
        } else {
            EXPECT_THROW(m_bus.dispatch(EmployeeMarkingsQuery{m_employee, kDay}, &context), TaskCancelledError);
        }
        EXPECT_EQ(service_called(checkouts), c.service_called);
        EXPECT_EQ(context.progress, c.progress);
    }
}

TEST_F(DashboardQueriesTest, AnswersTheServicesTypedValuesWithProgressOnlyForAContext)
{
    const DashboardDailySummary expected_summary = m_dashboard.get_daily_summary(kDay);
    const std::vector<EmployeeMarkingRow> expected_markings = m_dashboard.get_employee_markings(m_employee, kDay);
    // Guards against a hollow comparison: two empty answers would be equal too.
    ASSERT_EQ(expected_summary.events_today, 1);
    ASSERT_EQ(expected_markings.size(), 1u);

    CheckCountingContext context(0);
    EXPECT_EQ(m_bus.dispatch(DashboardSummaryQuery{kDay}, &context), expected_summary);
    EXPECT_EQ(m_bus.dispatch(EmployeeMarkingsQuery{m_employee, kDay}, &context), expected_markings);
    // Both dispatches shared this context, so the two entries also show that the markings query
    // added none.
    EXPECT_EQ(context.progress, (Progress{{10, "Consultando información local"}, {100, "Resumen preparado"}}));

    // Without a context both simply call the service.
    EXPECT_EQ(m_bus.dispatch(DashboardSummaryQuery{kDay}), expected_summary);
    EXPECT_EQ(m_bus.dispatch(EmployeeMarkingsQuery{m_employee, kDay}), expected_markings);
}

TEST_F(DashboardQueriesTest, ServiceErrorsReachTheDispatcherAndABusRefusesASecondRegistration)
{
    // Without a report service every worked-minute count is refused: that refusal reaches the dispatcher unchanged.
    DashboardService no_report{
        m_employees, m_raw_events, m_results, m_settings, nullptr, m_clock, {}, m_adjustments, m_reads};
    MessageBus bus;
    register_dashboard_queries(bus, no_report);
    // An open result gives the summary an employee whose minutes must be counted, which is what
    // needs the report.
    result(m_employee, kDay, at(kDay, 8), std::nullopt);
    try {
        (void)bus.dispatch(DashboardSummaryQuery{kDay});
        ADD_FAILURE() << "the service's error did not reach the dispatcher";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), kDashboardNeedsReportMessage);
    }

    try {
        register_dashboard_queries(m_bus, m_dashboard);
        ADD_FAILURE() << "a second registration was accepted";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), "Ya existe un manejador para DashboardSummaryQuery");
    }
    // Here only the second of the two queries is taken. The summary handler is registered before
    // the refusal and stays, and the earlier markings handler is not replaced: it still answers an
    // empty list, although the employee has a marking that day.
    MessageBus markings_taken;
    markings_taken.register_handler<EmployeeMarkingsQuery>(
        [](const EmployeeMarkingsQuery&, OperationContext*) { return std::vector<EmployeeMarkingRow>{}; });
    EXPECT_THROW(register_dashboard_queries(markings_taken, m_dashboard), domain::ValueError);
    EXPECT_TRUE(markings_taken.has_handler<DashboardSummaryQuery>());
    EXPECT_TRUE(markings_taken.dispatch(EmployeeMarkingsQuery{m_employee, kDay}).empty());
}

} // namespace
} // namespace velmora::application
