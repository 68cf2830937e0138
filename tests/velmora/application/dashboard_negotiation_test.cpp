/*
 * Drives the weekly overtime negotiation through the dashboard service and reads the outcome back
 * from the stored bucket. The fixture builds one employee's week up to Wednesday evening, so the
 * tests share the same budget of 100 free minutes and the same 320-minute excess. Some tests call
 * the service, which checks and trims what it is given, while others first write a bucket directly
 * through the records object to set a starting state. Both paths work on the same settings store,
 * so what one writes the other sees.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dashboard_fixture.h"
#include "error_text.h"
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/application/services/valuation/overtime_negotiation_bucket.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/domain/errors.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using testing::StrEq;
using testing::ThrowsMessage;

const LocalDate kMonday{2026, 8, 3};
const LocalDate kTuesday{2026, 8, 4};
const LocalDate kWednesday{2026, 8, 5};

// Wednesday evening, six workdays, Sunday as the fixed rest day: 840 + 840 + 740 = 2420 of 2520 minutes worked,
// 100 left for Thursday, Friday and Saturday; Wednesday's excess over its 420-minute plan is 320.
class DashboardNegotiationTest : public DashboardTest
{
protected:
    // The clock stands at 20:00, after Wednesday's last exit at 18:20, so the whole shift counts
    // as worked. Monday and Tuesday give 14 hours each, 840 minutes, and Wednesday 12 h 20 min,
    // 740 minutes. Changing any of these hours changes the numbers expected in the tests below.
    DashboardNegotiationTest()
    {
        m_clock->set_local(at(kWednesday, 20));
        enable_negotiation();
        m_employee = add_employee("Libre", "fixed");
        work(m_employee, kMonday, at(kMonday, 6), at(kMonday, 20));
        work(m_employee, kTuesday, at(kTuesday, 6), at(kTuesday, 20));
        work(m_employee, kWednesday, at(kWednesday, 6), at(kWednesday, 18, 20));
    }

    // Loads the bucket from the store on each call, so an assertion sees what was really saved and
    // not a value kept from before the service call.
    OvertimeNegotiationBucket record() const
    {
        return m_records.load_overtime_negotiation_bucket(m_employee, kWednesday);
    }

    void plan(const NegotiationPlan& minutes_by_date)
    {
        m_dashboard.set_weekly_negotiation_plan(m_employee, kWednesday, minutes_by_date, 0, std::nullopt, std::nullopt);
    }

    // Built on the settings object inherited from the base fixture, which exists before this
    // member is initialised.
    OvertimeNegotiationRecords m_records{m_settings};
    std::int64_t m_employee = 0;
};

// Both entry points, reading the context and accepting minutes, must refuse with the same message.
// The disabled case uses the employee who otherwise qualifies, so only the switch can be the
// cause.
TEST_F(DashboardNegotiationTest, RefusesWhenDisabledForFixedSchedulesAndWithoutADay)
{
    const std::int64_t fixed = add_employee("Fijo");
    work(fixed, kWednesday, at(kWednesday, 8), at(kWednesday, 17), add_schedule("Oficina", 8, 17));
    struct Case
    {
        const char* name;
        bool enabled;
        std::int64_t employee;
        const char* message;
    };
    const Case cases[] = {
        {"disabled", false, m_employee, kNegotiationDisabledMessage},
        {"fixed schedule", true, fixed, kNegotiationFixedScheduleMessage},
        {"no day result", true, add_employee("Sin jornada"), kNegotiationDayMissingMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the first one switches negotiation off and the later
        // ones would then stop at that refusal instead of their own.
        m_settings.set_bool("overtime_negotiation_enabled", c.enabled, std::nullopt);
        EXPECT_EQ(test::message_of<domain::ValueError>(
                      [&] { m_dashboard.get_overtime_negotiation_context(c.employee, kWednesday); }),
                  c.message);
        EXPECT_EQ(test::message_of<domain::ValueError>([&] {
                      m_dashboard.accept_daily_overtime_negotiation(c.employee, kWednesday, 10, "OT_DAY", std::nullopt);
                  }),
                  c.message);
    }
}

// The 100 free minutes do not divide evenly by three days: 100 / 3 is 33 with 1 left over, and the
// first day takes the odd minute, giving 34, 33 and 33.
TEST_F(DashboardNegotiationTest, SpreadsTheRemainingMinutesOverThePlannedDays)
{
    const OvertimeNegotiationContext context = m_dashboard.get_overtime_negotiation_context(m_employee, kWednesday);

    EXPECT_EQ(context.adjusted_worked_until_day_minutes, 2420);
    EXPECT_EQ(context.remaining_planned_days, 3);
    EXPECT_EQ(context.daily_excess_minutes, 320);
    // Asserted, not just expected, because the loop below indexes three entries.
    ASSERT_EQ(context.future_days.size(), 3u);
    const char* dates[] = {"2026-08-06", "2026-08-07", "2026-08-08"};
    const int minutes[] = {34, 33, 33};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(context.future_days[i].date, dates[i]);
        EXPECT_EQ(context.future_days[i].planned_minutes, minutes[i]);
        EXPECT_TRUE(context.future_days[i].is_planned_workday);
    }
    // The worked 2420 minutes plus the 100 spread over the coming days land exactly on the weekly
    // limit.
    EXPECT_EQ(context.projected_total_minutes, 2520);
    EXPECT_EQ(context.default_overtime_rate_code, "OT_DAY");
}

TEST_F(DashboardNegotiationTest, APlanUpToTheLimitIsStoredOneMinuteMoreIsRefused)
{
    // 50 + 30 + 20 = 100 uses up the free minutes exactly, so the limit itself is still allowed.
    plan({{{2026, 8, 6}, 50}, {{2026, 8, 7}, 30}, {{2026, 8, 8}, 20}});
    EXPECT_EQ(record().custom_daily_plan_minutes,
              (domain::Json{{"2026-08-06", 50}, {"2026-08-07", 30}, {"2026-08-08", 20}}));

    EXPECT_THAT(
        [&] {
            // One minute more on Thursday makes 101, and the message names the surplus of 0h 01m.
            plan({{{2026, 8, 6}, 51}, {{2026, 8, 7}, 30}, {{2026, 8, 8}, 20}});
        },
        ThrowsMessage<domain::ValueError>(StrEq("Incluyendo el dia de hoy se supera el limite semanal por 0h 01m.")));
    // The refused call must not have touched the plan stored before it: Thursday is still 50, not
    // 51.
    EXPECT_EQ(record().custom_daily_plan_minutes["2026-08-06"], 50);
}

// A request of 1000 minutes is cut to Wednesday's excess of 320 without an error. Accepting 0
// deletes the date's key, so the result is an empty object and not an entry holding zero.
TEST_F(DashboardNegotiationTest, AcceptingStoresAtMostTheExcessAndZeroRemovesTheEntry)
{
    m_dashboard.accept_daily_overtime_negotiation(m_employee, kWednesday, 1000, "OT_DAY", std::nullopt);
    EXPECT_EQ(record().accepted_daily_extra_minutes, (domain::Json{{"2026-08-05", 320}}));

    m_dashboard.accept_daily_overtime_negotiation(m_employee, kWednesday, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(record().accepted_daily_extra_minutes, domain::Json::object());
}

// An answer with a plan stores both the accepted minutes and the plan; one without a plan stores
// the accepted minutes alone. Saturday's 0 stays in the plan as an explicit entry, unlike an
// accepted 0, which removes its key.
TEST_F(DashboardNegotiationTest, TheCalendarsTypedAnswerStoresAPlanOrOnlyTheAcceptedExcess)
{
    struct Case
    {
        const char* name;
        NegotiationAnswer answer;
        domain::Json accepted;
        domain::Json plans;
    };
    const Case cases[] = {
        {"redistribution",
         {100, std::map<LocalDate, std::int64_t>{{{2026, 8, 6}, 50}, {{2026, 8, 7}, 30}, {{2026, 8, 8}, 0}}},
         {{"2026-08-05", 100}},
         {{"2026-08-06", 50}, {"2026-08-07", 30}, {"2026-08-08", 0}}},
        {"acceptance", {200, std::nullopt}, {{"2026-08-05", 200}}, domain::Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the bucket between cases; otherwise the plan from the first case could still be
        // there when the second expects none.
        m_records.save_overtime_negotiation_bucket(m_employee, kWednesday, {}, std::nullopt);
        store_calendar_negotiation_answer(m_dashboard, m_employee, kWednesday, c.answer, std::nullopt);
        EXPECT_EQ(record().accepted_daily_extra_minutes, c.accepted);
        EXPECT_EQ(record().custom_daily_plan_minutes, c.plans);
    }
}

TEST_F(DashboardNegotiationTest, APlanSavedOnWednesdayKeepsTheEarlierDaysPlans)
{
    OvertimeNegotiationBucket stored;
    // Saved directly through the records, so these values do not pass through the service's limit
    // check.
    stored.custom_daily_plan_minutes = {{"2026-08-03", 500}, {"2026-08-04", 480}, {"2026-08-06", 20}};
    m_records.save_overtime_negotiation_bucket(m_employee, kWednesday, stored, std::nullopt);

    // Thursday's stored 20 disappears because the new plan leaves it out, while Monday and Tuesday
    // survive as days before Wednesday. August 2 is the Sunday before this week, so its 10 minutes
    // are dropped.
    plan({{{2026, 8, 7}, 50}, {{2026, 8, 2}, 10}});

    EXPECT_EQ(record().custom_daily_plan_minutes,
              (domain::Json{{"2026-08-03", 500}, {"2026-08-04", 480}, {"2026-08-07", 50}}));
}

TEST_F(DashboardNegotiationTest, ClaimsKeepOnlyTheWeeksDatesAndAnEmptyMapClearsThem)
{
    // One bad entry of each kind: a code with spaces in lower case, which is stored as OT_DAY; a
    // zero amount; a date in the following week; and an empty code. Only Tuesday's 30 minutes
    // remain, and Wednesday gets no entry at all, since its single claim was dropped.
    const WeeklyClaims claims = {{kTuesday, {{" ot_day ", 30}, {"OT_NIGHT", 0}}},
                                 {{2026, 8, 11}, {{"OT_DAY", 15}}},
                                 {kWednesday, {{"", 12}}}};
    m_dashboard.save_weekly_compensation_claims(m_employee, kWednesday, claims, std::nullopt);
    EXPECT_EQ(record().weekly_compensation_claim_minutes, (domain::Json{{"2026-08-04", {{"OT_DAY", 30}}}}));
    EXPECT_EQ(m_dashboard.get_weekly_compensation_claims(m_employee, kWednesday),
              (WeeklyClaims{{kTuesday, {{"OT_DAY", 30}}}}));

    m_dashboard.save_weekly_compensation_claims(m_employee, kWednesday, {}, std::nullopt);
    EXPECT_EQ(m_dashboard.get_weekly_compensation_claims(m_employee, kWednesday), WeeklyClaims{});
}

} // namespace
} // namespace velmora::application
