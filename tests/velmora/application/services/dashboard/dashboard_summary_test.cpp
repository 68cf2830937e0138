/*
 * Tests the daily summary from stored employees, markings and day results through to the map that
 * to_json forms from it. Each test writes its own rows with the fixture's helpers, asks the
 * dashboard service for a day and checks the figures, alerts and recent markings. The fixture's
 * clock stands at 15:30 on Tuesday, 4 August 2026, and open shifts are measured up to it, so the
 * expected minutes depend on that time. One test also compares the minutes with the report
 * service, and another compares connection use as the number of employees grows.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard_fixture.h"
#include "velmora/persistence/domain_values.h"

namespace velmora::application {
namespace {

using domain::EventType;
using domain::LocalDate;

const LocalDate kMonday{2026, 8, 3};
const LocalDate kTuesday{2026, 8, 4};

using DashboardSummaryTest = DashboardTest;

TEST_F(DashboardSummaryTest, AnEmptyDayShowsNothing)
{
    // No employee is added. The lists must still be present and empty, and the totals zero, so
    // that a reader of the map needs no special case for a day without data.
    const domain::Json summary = to_json(m_dashboard.get_daily_summary(kTuesday));

    EXPECT_EQ(summary["date"], "2026-08-04");
    EXPECT_EQ(summary["reference_datetime"], "2026-08-04 15:30:00");
    EXPECT_EQ(summary["is_current_day"], true);
    EXPECT_EQ(summary["active_employees"], 0);
    EXPECT_EQ(summary["events_today"], 0);
    EXPECT_TRUE(summary["recent_markings"].empty());
    EXPECT_TRUE(summary["pre_overtime_alerts"].empty());
    EXPECT_TRUE(summary["hours_by_employee"].empty());
    EXPECT_EQ(summary["total_overtime_minutes"], 0);
    EXPECT_EQ(summary["total_overtime_display"], "0h 00m");
}

// No assignment, minimum wage, six workdays: a 420-minute daily plan out of 42 h.
TEST_F(DashboardSummaryTest, ScheduleFreeEmployeePastTheDailyPlanWhileWorking)
{
    const std::int64_t employee = add_employee("Ana Libre");
    // Exactly the 420 planned minutes, so Monday adds no overtime of its own.
    work(employee, kMonday, at(kMonday, 8), at(kMonday, 15));
    // Still open: from 8:00 to the clock's 15:30 makes the 450 minutes expected below.
    work(employee, kTuesday, at(kTuesday, 8), std::nullopt);

    // Without a date the service takes the clock's current day, here Tuesday.
    const domain::Json summary = to_json(m_dashboard.get_daily_summary(std::nullopt));

    const domain::Json row = hours_of(summary, employee);
    // 42 hours are 2520 minutes, and 2520 over six workdays gives the 420 below.
    EXPECT_EQ(row["weekly_limit_minutes"], 2520);
    EXPECT_EQ(row["planned_today_minutes"], 420);
    EXPECT_EQ(row["worked_minutes"], 450);
    // 420 planned less 450 worked. Below zero, the display speaks of excess instead of time
    // remaining.
    EXPECT_EQ(row["daily_remaining_minutes"], -30);
    EXPECT_EQ(row["daily_remaining_display"], "Exceso 0h 30m (30 min)");
    EXPECT_EQ(row["overtime_daily_minutes"], 30);
    // Monday's 420 and Tuesday's 450 so far; 2520 less 870 leaves the 1650 on the next line.
    EXPECT_EQ(row["weekly_worked_minutes"], 870);
    EXPECT_EQ(row["remaining_for_overtime"], 1650);
    EXPECT_EQ(row["weekly_plan_suggested_minutes"], 412); // 1650 over Wednesday..Saturday, halves to even
    EXPECT_EQ(row["live_status"], "Activo");
    EXPECT_EQ(row["is_currently_working"], true);
    EXPECT_EQ(row["schedule_display"], "No fijo");
    EXPECT_EQ(summary["active_employees"], 1);
    // Tuesday's check-in alone: Monday's markings belong to the week's minutes but not to the
    // day's events.
    EXPECT_EQ(summary["events_today"], 1);

    ASSERT_EQ(summary["pre_overtime_alerts"].size(), 1u);
    const domain::Json& alert = summary["pre_overtime_alerts"][0];
    EXPECT_EQ(alert["stage"], "DAILY_OVERTIME");
    EXPECT_EQ(alert["message"], "Supero su jornada programada por 0h 30m");
    // The key is built from employee, date and kind of alert, so the same alert keeps the same key
    // when the summary is asked for again.
    EXPECT_EQ(alert["alert_key"], std::to_string(employee) + ":2026-08-04:daily");
    // This test does not call enable_negotiation().
    EXPECT_EQ(alert["negotiable"], false);
    ASSERT_EQ(alert["overtime_breakdown"].size(), 1u);
    EXPECT_EQ(alert["overtime_breakdown"][0]["code"], "OVERTIME_DAY_SURCHARGE");
    EXPECT_EQ(alert["overtime_breakdown"][0]["minutes"], 30);
    // With a single band in the breakdown, the alert's cost has to equal that band's value.
    EXPECT_EQ(alert["estimated_cost_value"], alert["overtime_breakdown"][0]["value"]);
}

TEST_F(DashboardSummaryTest, WarnsTheDayBeforeAFixedRestDay)
{
    const std::int64_t employee = add_employee("Descansa el miercoles", "fixed");
    m_db.session_factory().write([&](persistence::Session& session) {
        // Weekdays count from Monday as 0, so 2 is Wednesday, the day after the one asked for.
        session.execute("UPDATE employees SET observed_sunday_fixed_weekday = 2 WHERE id = ?", employee);
    });
    // Four hours stay below the daily plan, so no overtime alert joins the rest-day notice and the
    // list holds just one entry.
    work(employee, kTuesday, at(kTuesday, 8), at(kTuesday, 12));

    const domain::Json summary = to_json(m_dashboard.get_daily_summary(kTuesday));

    EXPECT_EQ(hours_of(summary, employee)["observed_sunday_weekday"], 2);
    EXPECT_EQ(hours_of(summary, employee)["observed_sunday_mode"], "fixed");
    ASSERT_EQ(summary["pre_overtime_alerts"].size(), 1u);
    const domain::Json& alert = summary["pre_overtime_alerts"][0];
    EXPECT_EQ(alert["alert_key"], std::to_string(employee) + ":2026-08-04:restday_tomorrow");
    EXPECT_EQ(alert["message"], "Manana (Miercoles) es dominical (fijo) para este empleado.");
}

TEST_F(DashboardSummaryTest, SixRecentMarkingsNewestFirstWithTiesByTheHigherId)
{
    const std::int64_t first = add_employee("Uno");
    const std::int64_t second = add_employee("Dos");
    // The earliest of seven markings, and so the one that a list of six has to drop.
    const std::int64_t oldest = mark(first, at(kTuesday, 6), EventType::CHECK_IN);
    mark(first, at(kTuesday, 7), EventType::BREAK_START);
    mark(first, at(kTuesday, 8), EventType::BREAK_END);
    mark(second, at(kTuesday, 9), EventType::CHECK_IN);
    mark(second, at(kTuesday, 10), EventType::BREAK_START);
    // Two markings share 11:00. This one is stored first and gets the lower id, so it must come
    // second in the list.
    const std::int64_t tie_low = mark(first, at(kTuesday, 11), EventType::CHECK_OUT);
    const std::int64_t tie_high = mark(second, at(kTuesday, 11), EventType::BREAK_END);
    result(first, kTuesday, at(kTuesday, 6), at(kTuesday, 11));
    result(second, kTuesday, at(kTuesday, 9), std::nullopt);

    const domain::Json summary = to_json(m_dashboard.get_daily_summary(kTuesday));

    // The count covers the whole day and is not limited by the length of the list of recent
    // markings.
    EXPECT_EQ(summary["events_today"], 7);
    const domain::Json& recent = summary["recent_markings"];
    ASSERT_EQ(recent.size(), 6u);
    EXPECT_EQ(recent[0]["id"], tie_high);
    EXPECT_EQ(recent[1]["id"], tie_low);
    // The size alone would not show which marking was dropped.
    for (const auto& item : recent) {
        EXPECT_NE(item["id"], oldest);
    }
    EXPECT_EQ(recent[0]["employee_name"], "Dos");
    EXPECT_EQ(recent[0]["event_type"], "BREAK_END");
    EXPECT_EQ(recent[0]["method"], "MANUAL");
    // The first employee's latest marking is the check-out, the second's the end of a break, which
    // means back at work.
    EXPECT_EQ(hours_of(summary, first)["live_status"], "Finalizo");
    EXPECT_EQ(hours_of(summary, second)["live_status"], "Activo");
}

TEST_F(DashboardSummaryTest, AVoidedMarkingIsNeitherCountedNorTheLatest)
{
    const std::int64_t employee = add_employee("Anulada");
    work(employee, kTuesday, at(kTuesday, 8), std::nullopt);
    mark(employee, at(kTuesday, 10), EventType::BREAK_START);
    // mark() returns the new marking's id, which is voided at once. Without the voiding this 12:00
    // check-out would be the latest marking and the status would be finished instead of on a
    // break.
    void_marking(employee, mark(employee, at(kTuesday, 12), EventType::CHECK_OUT));

    const domain::Json summary = to_json(m_dashboard.get_daily_summary(kTuesday));

    // The check-in and the start of the break remain.
    EXPECT_EQ(summary["events_today"], 2);
    EXPECT_EQ(summary["recent_markings"].size(), 2u);
    const domain::Json row = hours_of(summary, employee);
    EXPECT_EQ(row["live_status"], "Descanso");
    EXPECT_EQ(row["last_event_type"], "BREAK_START");
    EXPECT_EQ(summary["active_employees"], 1); // the voided check-out closes nothing
}

// The bulk reads must give the report's own worked minutes, including a shift carried open into the day from before
// the span the dashboard reads and a voided check-out.
TEST_F(DashboardSummaryTest, WorkedMinutesAgreeWithTheReport)
{
    // Checked in on Saturday at 20:00 and out on Monday at 2:00, with the result stored under
    // Saturday. Those early hours of Monday stay with Saturday's shift, so Monday counts only 8:00
    // to 12:00, which is 240 minutes.
    const std::int64_t carried = add_employee("Desde el sabado");
    mark(carried, at({2026, 8, 1}, 20), EventType::CHECK_IN);
    result(carried, {2026, 8, 1}, at({2026, 8, 1}, 20), at(kMonday, 2));
    mark(carried, at(kMonday, 2), EventType::CHECK_OUT);
    work(carried, kMonday, at(kMonday, 8), at(kMonday, 12));

    // 7:00 to 16:00 is 540 minutes. If the voided 9:00 check-out still closed the shift, only 120
    // would be left.
    const std::int64_t voided = add_employee("Salida anulada");
    work(voided, kMonday, at(kMonday, 7), std::nullopt);
    void_marking(voided, mark(voided, at(kMonday, 9), EventType::CHECK_OUT));
    mark(voided, at(kMonday, 16), EventType::CHECK_OUT);

    const std::int64_t night = add_employee("Nocturno");
    const std::int64_t schedule = add_schedule("Noche", 22, 6);
    m_db.session_factory().write([&](persistence::Session& session) {
        // The 22 to 6 window crosses midnight, which the schedule has to allow.
        session.execute("UPDATE work_schedules SET allow_overnight = 1 WHERE id = ?", schedule);
    });
    // 22:00 to 6:30 is 510 minutes, all of them counted for Monday, the day the shift began.
    work(night, kMonday, at(kMonday, 22), at(kTuesday, 6, 30), schedule);

    const domain::Json summary = to_json(m_dashboard.get_daily_summary(kMonday));

    struct Case
    {
        const char* name;
        std::int64_t employee;
        std::optional<std::int64_t> schedule;
        std::int64_t minutes;
    };
    const Case cases[] = {
        {"carried open from Saturday", carried, std::nullopt, 240},
        {"voided check-out", voided, std::nullopt, 540},
        {"overnight schedule", night, schedule, 510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = m_results.get_by_employee_date(c.employee, kMonday);
        // Stops here when nothing is stored, because the lines below read through the optional.
        ASSERT_TRUE(stored);
        StoredDayResult day{c.employee, kMonday, std::nullopt};
        if (stored->schedule) {
            day.schedule = persistence::to_day_schedule(*stored->schedule);
        }
        // The report needs a moment up to which it measures. The scheduled shift ends on Tuesday
        // morning, so its own check-out is used; the others take the last microsecond of Monday.
        const auto reference =
            c.schedule ? at(kTuesday, 6, 30) : domain::make_date_time(2026, 8, 3, 23, 59, 59, 999999);
        // The same literal is checked against both the report and the summary, so the two cannot
        // pass by agreeing on a wrong number.
        EXPECT_EQ(m_report.get_effective_worked_minutes(day, reference), c.minutes);
        EXPECT_EQ(hours_of(summary, c.employee)["worked_minutes"], c.minutes);
    }
}

TEST_F(DashboardSummaryTest, ACompanyTwiceAsLargeCostsNoMoreQueries)
{
    // Adds employees to those already there and removes none. Each gets a closed Monday, a voided
    // marking and an open Tuesday, so the summary has to read results, markings and voidings for
    // every one of them.
    const auto company = [&](int size) {
        for (int i = 0; i < size; ++i) {
            const std::int64_t employee = add_employee("Empleado " + std::to_string(m_codes + 1));
            work(employee, kMonday, at(kMonday, 8), at(kMonday, 12));
            void_marking(employee, mark(employee, at(kMonday, 13), EventType::CHECK_IN));
            work(employee, kTuesday, at(kTuesday, 9), std::nullopt);
        }
    };
    // Connection checkouts stand in for queries. Only the difference around the call counts,
    // because the setup uses connections too.
    const auto queries_of_summary = [&] {
        const std::int64_t before = connection_checkouts();
        const domain::Json summary = to_json(m_dashboard.get_daily_summary(kTuesday));
        // Every employee must have a row; otherwise the count could stay flat merely because some
        // were left out.
        EXPECT_EQ(summary["hours_by_employee"].size(), static_cast<std::size_t>(m_codes));
        return connection_checkouts() - before;
    };

    company(3);
    const std::int64_t small = queries_of_summary();
    // Six more on top of the first three, so the second measurement covers nine employees. A read
    // made per employee would raise the count.
    company(6);
    const std::int64_t large = queries_of_summary();

    EXPECT_EQ(large, small);
}

} // namespace
} // namespace velmora::application
