/*
 * Drives the watchdog by hand on a clock that moves when a test advances it, and records what
 * reaches its two callbacks. A heartbeat marks the interface as alive, check_once compares the
 * silence since then with the timeout and reports a freeze once, and the next heartbeat reports
 * the recovery. The last test runs the real thread instead and looks at starting and stopping
 * alone.
 */
#include "velmora/diagnostics/responsiveness_watchdog.h"

#include <gtest/gtest.h>

#include "manual_clock.h"

namespace velmora::diagnostics {
namespace {

using namespace std::chrono_literals;

struct Reported
{
    std::string severity;
    std::string code;
    std::string message;
};

class WatchdogFixture : public testing::Test
{
protected:
    UiResponsivenessWatchdog make(double timeout, std::string summary = "MainThread[a.cpp:f:1]")
    {
        WatchdogOptions options;
        options.clock = m_clock;
        return UiResponsivenessWatchdog(
            [this](const std::string& severity, const std::string& code, const std::string& message) {
                m_reports.push_back({severity, code, message});
            },
            [this, summary](std::string_view reason) {
                m_dump_reasons.emplace_back(reason);
                return summary;
            },
            timeout,
            options);
    }

    std::shared_ptr<test::ManualClock> m_clock = [] {
        auto clock = std::make_shared<test::ManualClock>();
        clock->set_monotonic(std::chrono::steady_clock::time_point(std::chrono::hours(5)));
        return clock;
    }();
    std::vector<Reported> m_reports;
    std::vector<std::string> m_dump_reasons;
};

TEST_F(WatchdogFixture, FreezeIsReportedOnceAndRecoveryOnce)
{
    auto watchdog = make(6);
    watchdog.heartbeat("DashboardTab");
    m_clock->advance(5900ms);
    EXPECT_FALSE(watchdog.check_once());
    // 5900 ms stays under the limit of 6 s; with 1600 ms more the silence is 7500 ms, which the
    // message gives as 7 whole seconds.
    m_clock->advance(1600ms);
    EXPECT_TRUE(watchdog.check_once());
    m_clock->advance(30s);
    EXPECT_FALSE(watchdog.check_once());
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].severity, "ERROR");
    EXPECT_EQ(m_reports[0].code, "UI_UNRESPONSIVE");
    EXPECT_EQ(m_reports[0].message,
              "La interfaz no respondió durante 7 segundos; última sección=DashboardTab. Ruta "
              "técnica=MainThread[a.cpp:f:1].");
    EXPECT_EQ(m_dump_reasons, (std::vector<std::string>{"UI_UNRESPONSIVE"}));

    // The first heartbeat ends the freeze and reports it with the angle brackets stripped from the
    // section; the second finds no open freeze and adds nothing.
    watchdog.heartbeat("Employees<Tab>");
    watchdog.heartbeat("EmployeesTab");
    ASSERT_EQ(m_reports.size(), 2u);
    EXPECT_EQ(m_reports[1].severity, "INFO");
    EXPECT_EQ(m_reports[1].code, "UI_RESPONSIVE_AGAIN");
    EXPECT_EQ(m_reports[1].message, "La interfaz volvió a responder después de un bloqueo; sección=EmployeesTab.");

    m_clock->advance(6s);
    EXPECT_TRUE(watchdog.check_once()); // a new freeze after the recovery
}

TEST_F(WatchdogFixture, ShortTimeoutsActAsFourSecondsAndEmptyDumpsAddNoRoute)
{
    // No heartbeat precedes these checks, so the silence counts from construction and the section
    // reads "inicio".
    auto watchdog = make(2, "");
    EXPECT_EQ(watchdog.timeout_seconds(), 4.0);
    m_clock->advance(3999ms);
    EXPECT_FALSE(watchdog.check_once());
    // Passing the time in, without moving the clock, makes the silence exactly 4000 ms: reaching
    // the limit is enough.
    EXPECT_TRUE(watchdog.check_once(m_clock->monotonic_now() + 1ms));
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_EQ(m_reports[0].message, "La interfaz no respondió durante 4 segundos; última sección=inicio.");
}

TEST_F(WatchdogFixture, ThreadStartsAndStops)
{
    auto watchdog = make(6);
    watchdog.start();
    // A repeated start or stop must be harmless, and the second stop still returns true.
    watchdog.start();
    EXPECT_TRUE(watchdog.stop());
    EXPECT_TRUE(watchdog.stop());
}

} // namespace
} // namespace velmora::diagnostics
