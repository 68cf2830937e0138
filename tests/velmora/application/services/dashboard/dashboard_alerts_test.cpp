/*
 * Checks when the dashboard raises its daily, weekly, overtime-cap, rest-day and plan-hint alerts,
 * and what they say. The builders receive minutes already worked out by the caller, with a
 * negative remainder once a limit is passed, and return an empty optional when no alert is due.
 * Alerts are mostly compared in the JSON form of the summary, so the stage names and Spanish texts
 * are pinned as delivered. The rounding used to share minutes over days is checked on its own.
 */
#include "velmora/application/services/dashboard/dashboard_alerts.h"
#include "velmora/application/services/dashboard/dashboard_summary_json.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velmora::application {
namespace {

// The id 7 and the date come back in the alert keys, as in "7:2026-08-04:daily", and the date also
// decides which weekday is tomorrow.
AlertSubject subject()
{
    return {7, "Ana", "E-7", "", {2026, 8, 4}};
}

/// The alert as the summary's map gives it.
std::optional<domain::Json> json_of(const std::optional<DashboardAlert>& alert)
{
    return alert ? std::optional<domain::Json>(to_json(*alert)) : std::nullopt;
}

// Holds an alert that is already built: the builders run while the table is filled, before
// expect_stage names the case. The message is not looked at when stage is null.
struct StageCase
{
    const char* name;
    std::optional<domain::Json> alert;
    const char* stage; // nullptr: no alert
    const char* message;
};

void expect_stage(const StageCase& c)
{
    SCOPED_TRACE(c.name);
    if (!c.stage) {
        EXPECT_FALSE(c.alert);
        return;
    }
    // A failed ASSERT leaves only this helper, so the caller's loop goes on with the next case.
    ASSERT_TRUE(c.alert);
    EXPECT_EQ((*c.alert)["stage"], c.stage);
    EXPECT_EQ((*c.alert)["message"], c.message);
}

TEST(DashboardAlertsTest, DailyStagesFollowTheRemainingMinutesAndTheOpenShift)
{
    // In the first case 410 of 420 minutes are worked, and the 10 left are within the threshold of
    // 15; with 20 left there is no alert. Nearing or just reaching the daily or weekly limit is
    // tested as an alert for someone still working, whereas a passed limit is reported after they
    // have left too: 2610 against 2520 is 90 minutes over, shown as 1h 30m. A weekly cap of 0
    // means no cap, even with a remainder of -30.
    const StageCase cases[] = {
        {"close to the plan while working",
         json_of(build_daily_alert(subject(), true, 410, 420, 10, 15, 0, true)),
         "PRE_OVERTIME_DAILY",
         "Faltan 0h 10m para exceder jornada diaria"},
        {"close to the plan, not working",
         json_of(build_daily_alert(subject(), false, 410, 420, 10, 15, 0, true)),
         nullptr,
         ""},
        {"further than the threshold",
         json_of(build_daily_alert(subject(), true, 400, 420, 20, 15, 0, true)),
         nullptr,
         ""},
        {"exactly at the plan while working",
         json_of(build_daily_alert(subject(), true, 420, 420, 0, 15, 0, true)),
         "DAILY_OVERTIME_START",
         "Alcanzo su jornada diaria programada"},
        {"left 20 minutes after the plan",
         json_of(build_daily_alert(subject(), false, 440, 420, -20, 15, 20, true)),
         "DAILY_OVERTIME",
         "Supero su jornada programada por 0h 20m"},
        {"day not controlled", json_of(build_daily_alert(subject(), true, 440, 420, -20, 15, 20, false)), nullptr, ""},
        {"no plan",
         json_of(build_daily_alert(subject(), true, 440, std::nullopt, std::nullopt, 15, 20, true)),
         nullptr,
         ""},
        {"weekly limit passed, not working",
         json_of(build_weekly_alert(subject(), false, 2610, 2520, -90, 60)),
         "WEEKLY_OVERTIME",
         "Excedio el limite semanal por 1h 30m"},
        {"close to the weekly limit while working",
         json_of(build_weekly_alert(subject(), true, 2480, 2520, 40, 60)),
         "PRE_OVERTIME_WEEKLY",
         "Faltan 0h 40m para overtime semanal"},
        {"at the weekly limit while working",
         json_of(build_weekly_alert(subject(), true, 2520, 2520, 0, 60)),
         "WEEKLY_OVERTIME_START",
         "Alcanzo el limite semanal de horas"},
        {"close to the weekly limit, not working",
         json_of(build_weekly_alert(subject(), false, 2480, 2520, 40, 60)),
         nullptr,
         ""},
        {"weekly overtime cap passed",
         json_of(build_weekly_overtime_cap_alert(subject(), false, 750, 720, -30, 60)),
         "WEEKLY_OVERTIME_CAP_EXCEEDED",
         "Excedio el maximo semanal de extra por 0h 30m"},
        {"close to the weekly overtime cap",
         json_of(build_weekly_overtime_cap_alert(subject(), true, 700, 720, 20, 60)),
         "WEEKLY_OVERTIME_CAP_NEAR",
         "Faltan 0h 20m para limite semanal de extra"},
        {"no weekly overtime cap",
         json_of(build_weekly_overtime_cap_alert(subject(), false, 750, 0, -30, 60)),
         nullptr,
         ""},
    };
    for (const auto& c : cases) {
        expect_stage(c);
    }
}

TEST(DashboardAlertsTest, DailyAndWeeklyAlertsCarryTheirKeyAndMinutes)
{
    const auto daily = json_of(build_daily_alert(subject(), false, 440, 420, -20, 15, 20, true));
    ASSERT_TRUE(daily);
    // The key joins the subject's id, the date and the kind of alert, so the daily and weekly
    // alerts of one day stay distinct.
    EXPECT_EQ((*daily)["alert_key"], "7:2026-08-04:daily");
    EXPECT_EQ((*daily)["overtime_minutes"], 20);
    EXPECT_EQ((*daily)["overtime_display"], "0h 20m");
    // A remainder of -20 is shown as an excess of 20 minutes, not as a negative time.
    EXPECT_EQ((*daily)["remaining_display"], "Exceso 0h 20m (20 min)");
    EXPECT_EQ((*daily)["estimated_cost_value"], 0.0);
    EXPECT_TRUE((*daily)["overtime_breakdown"].empty());

    const auto weekly = json_of(build_weekly_alert(subject(), false, 2610, 2520, -90, 60));
    ASSERT_TRUE(weekly);
    EXPECT_EQ((*weekly)["alert_key"], "7:2026-08-04:weekly");
    // The weekly builder gets no separate overtime figure as the daily one does; the 90 follows
    // from 2610 worked against 2520, or the remainder of -90.
    EXPECT_EQ((*weekly)["overtime_minutes"], 90);
    EXPECT_EQ((*weekly)["planned_minutes"], 2520);
}

TEST(DashboardAlertsTest, RestDayTomorrowAndThePlanHint)
{
    // Tuesday 2026-08-04: tomorrow is Wednesday (2).
    const auto rest = json_of(build_upcoming_observed_sunday_alert(subject(), 2, "fixed"));
    ASSERT_TRUE(rest);
    EXPECT_EQ((*rest)["alert_key"], "7:2026-08-04:restday_tomorrow");
    EXPECT_EQ((*rest)["message"], "Manana (Miercoles) es dominical (fijo) para este empleado.");
    EXPECT_EQ((*rest)["planned_display"], "Miercoles");
    // Weekdays count from Monday as 0, so 6 is Sunday; the day after this Tuesday is 2, hence no
    // alert.
    EXPECT_FALSE(json_of(build_upcoming_observed_sunday_alert(subject(), 6, "dynamic")));

    const auto hint = build_weekly_plan_hint_alert(subject(), true, 5, 2);
    ASSERT_TRUE(hint);
    // The rounded share of 2 is used per day, while the message still gives the full 5 minutes to
    // spread.
    EXPECT_EQ((*hint)["remaining_minutes"], 2); // 2.5 rounds to the even neighbour
    EXPECT_EQ((*hint)["message"], "Para no aumentar extra semanal, distribuye 0h 05m en 2 dias (~0h 02m por dia).");
    EXPECT_FALSE(build_weekly_plan_hint_alert(subject(), false, 5, 2));
    // With no days left there is nothing to share the minutes over, so no hint is given.
    EXPECT_FALSE(build_weekly_plan_hint_alert(subject(), true, 5, 0));
}

TEST(DashboardAlertsTest, DivisionRoundsHalvesToTheEvenNeighbour)
{
    struct Case
    {
        std::int64_t numerator;
        std::int64_t denominator;
        std::int64_t expected;
    };
    // Only exact halves go to the even side: 2.5 gives 2, 3.5 gives 4 and 412.5 gives 412, while
    // 11/4 is 2.75 and rounds up to 3 as usual. A zero denominator gives 0 instead of dividing.
    const Case cases[] = {{5, 2, 2}, {7, 2, 4}, {1650, 4, 412}, {2520, 6, 420}, {10, 4, 2}, {11, 4, 3}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        EXPECT_EQ(divide_half_even(c.numerator, c.denominator), c.expected);
    }
}

} // namespace
} // namespace velmora::application
