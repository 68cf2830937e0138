/*
 * Checks weekly overtime negotiation through the dashboard service, for one employee whose week is
 * almost used up by Wednesday. Tests store acceptances, day plans or claims, either through the
 * service or straight into the settings-backed records, and then compare the context the service
 * computes or the bucket left in storage. The figures all hang on the same balance: minutes
 * worked, less those accepted as overtime, plus the minutes planned for the coming days, against a
 * limit of 2520. Changing a shift or the clock in the fixture therefore shifts most of the
 * expected numbers.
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

// These three days open the week that runs from Monday 2026-08-03 to Sunday 2026-08-09. Dates from
// 2026-08-10 on belong to the next week.
const LocalDate kMonday{2026, 8, 3};
const LocalDate kTuesday{2026, 8, 4};
const LocalDate kWednesday{2026, 8, 5};

// Wednesday evening, six workdays, Sunday as the fixed rest day: 840 + 840 + 740 = 2420 of 2520 minutes worked,
// 100 left for Thursday, Friday and Saturday; Wednesday's excess over its 420-minute plan is 320.
class DashboardNegotiationTest : public DashboardTest
{
protected:
    // The base fixture leaves the clock on Tuesday afternoon, so it is moved past Wednesday's
    // 18:20 check-out first. The shifts carry no schedule id, which matters because a day with a
    // fixed schedule is refused for negotiation. Their lengths are 14 h, 14 h and 12 h 20 min.
    DashboardNegotiationTest()
    {
        m_clock->set_local(at(kWednesday, 20));
        enable_negotiation();
        m_employee = add_employee("Libre", "fixed");
        work(m_employee, kMonday, at(kMonday, 6), at(kMonday, 20));
        work(m_employee, kTuesday, at(kTuesday, 6), at(kTuesday, 20));
        work(m_employee, kWednesday, at(kWednesday, 6), at(kWednesday, 18, 20));
    }

    // Reads the stored bucket back through the records rather than through the dashboard service,
    // so a test sees what was really saved.
    OvertimeNegotiationBucket record() const
    {
        return m_records.load_overtime_negotiation_bucket(m_employee, kWednesday);
    }

    // Fills the remaining arguments with zero and empty optionals, so that the tests differ in the
    // day minutes alone.
    void plan(const NegotiationPlan& minutes_by_date)
    {
        m_dashboard.set_weekly_negotiation_plan(m_employee, kWednesday, minutes_by_date, 0, std::nullopt, std::nullopt);
    }

    // Built on the base fixture's settings service, the same one the dashboard uses, so whatever
    // one side saves the other can load.
    OvertimeNegotiationRecords m_records{m_settings};
    std::int64_t m_employee = 0;
};

TEST_F(DashboardNegotiationTest, RefusesWhenDisabledForFixedSchedulesAndWithoutADay)
{
    const std::int64_t fixed = add_employee("Fijo");
    // This day has a result and the switch will be on, so the schedule id is the one thing left
    // that can cause the refusal.
    work(fixed, kWednesday, at(kWednesday, 8), at(kWednesday, 17), add_schedule("Oficina", 8, 17));
    struct Case
    {
        const char* name;
        bool enabled;
        std::int64_t employee;
        const char* message;
    };
    // The employee of the last row is created while the table is built and never works, so no day
    // result exists for Wednesday.
    const Case cases[] = {
        {"disabled", false, m_employee, kNegotiationDisabledMessage},
        {"fixed schedule", true, fixed, kNegotiationFixedScheduleMessage},
        {"no day result", true, add_employee("Sin jornada"), kNegotiationDayMissingMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting stays stored between iterations, so each case writes its own value;
        // otherwise the switch turned off by the first case would hide the reasons of the other
        // two.
        m_settings.set_bool("overtime_negotiation_enabled", c.enabled, std::nullopt);
        EXPECT_EQ(test::message_of<domain::ValueError>(
                      [&] { m_dashboard.get_overtime_negotiation_context(c.employee, kWednesday); }),
                  c.message);
        // Reading the context and accepting minutes must refuse with the same message, so both
        // entry points are tried for each case.
        EXPECT_EQ(test::message_of<domain::ValueError>([&] {
                      m_dashboard.accept_daily_overtime_negotiation(c.employee, kWednesday, 10, "OT_DAY", std::nullopt);
                  }),
                  c.message);
    }
}

TEST_F(DashboardNegotiationTest, SpreadsTheRemainingMinutesOverThePlannedDays)
{
    const OvertimeNegotiationContext context = m_dashboard.get_overtime_negotiation_context(m_employee, kWednesday);

    EXPECT_EQ(context.adjusted_worked_until_day_minutes, 2420);
    EXPECT_EQ(context.remaining_planned_days, 3);
    EXPECT_EQ(context.daily_excess_minutes, 320);
    ASSERT_EQ(context.future_days.size(), 3u);
    const char* dates[] = {"2026-08-06", "2026-08-07", "2026-08-08"};
    // 100 minutes over three days is 33 each with one left over, and the first day takes it: 34 +
    // 33 + 33 = 100. Sunday gets nothing because it is the rest day.
    const int minutes[] = {34, 33, 33};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(context.future_days[i].date, dates[i]);
        EXPECT_EQ(context.future_days[i].planned_minutes, minutes[i]);
        EXPECT_TRUE(context.future_days[i].is_planned_workday);
    }
    // 2420 worked plus the 100 spread over the coming days lands exactly on the limit.
    EXPECT_EQ(context.projected_total_minutes, 2520);
    EXPECT_EQ(context.default_overtime_rate_code, "OT_DAY");
}

TEST_F(DashboardNegotiationTest, TheContextCarriesEveryFieldOfTheWorkedWeek)
{
    // 2,520,000 a month over the 210 reference hours of a 42-hour week: 12,000 an hour.
    set_wage(m_employee, 2520000.0);

    const OvertimeNegotiationContext context = m_dashboard.get_overtime_negotiation_context(m_employee, kWednesday);

    EXPECT_EQ(context.employee_id, m_employee);
    EXPECT_EQ(context.work_date, "2026-08-05");
    EXPECT_EQ(context.context_day, "2026-08-05");
    EXPECT_EQ(context.week_start, "2026-08-03");
    EXPECT_EQ(context.week_end, "2026-08-09");
    // Weekdays count from Monday as 0, so 6 is Sunday.
    EXPECT_EQ(context.observed_sunday_weekday, 6);
    EXPECT_EQ(context.observed_sunday_mode, "fixed");
    EXPECT_EQ(context.employee_workdays_per_week, 6);
    EXPECT_EQ(context.remaining_planned_days, 3);
    EXPECT_EQ(context.weekly_limit_minutes, 2520);
    EXPECT_EQ(context.weekly_limit_display, "42h 00m (2520 min)");
    // The limit divided by the six workdays: 2520 / 6 = 420.
    EXPECT_EQ(context.default_plan_minutes, 420);
    EXPECT_EQ(context.default_plan_display, "7h 00m (420 min)");
    EXPECT_EQ(context.adjusted_worked_until_day_minutes, 2420);
    EXPECT_EQ(context.adjusted_worked_until_day_display, "40h 20m (2420 min)");
    // The field is optional, and with nothing accepted it has to hold zero rather than be empty.
    EXPECT_EQ(context.accepted_today_minutes, std::optional<std::int64_t>(0));
    EXPECT_EQ(context.worked_today_minutes, 740);
    EXPECT_EQ(context.worked_today_display, "12h 20m (740 min)");
    EXPECT_EQ(context.planned_today_minutes, 420);
    EXPECT_EQ(context.planned_today_display, "7h 00m (420 min)");
    EXPECT_EQ(context.daily_excess_minutes, 320);
    EXPECT_EQ(context.daily_excess_display, "5h 20m (320 min)");

    // Daytime overtime only: 320 minutes at 12,000 an hour plus 25 %.
    EXPECT_EQ(context.accepted_overtime_breakdown,
              (std::vector<OvertimeBreakdownItem>{{"OVERTIME_DAY_SURCHARGE", "Extra diurna", 320, 0.25, 80000.0}}));
    // 320 / 60 x 12,000 = 64,000, and the 25 % surcharge brings it to 80,000. The shift ended at
    // 18:20, before night hours begin at 19:00, so no night row splits the amount.
    EXPECT_DOUBLE_EQ(context.accepted_overtime_total_value, 80000.0);
    EXPECT_EQ(context.accepted_overtime_total_display, "$80,000.00");
    EXPECT_DOUBLE_EQ(context.hourly_base_value, 12000.0);

    EXPECT_EQ(context.future_days,
              (std::vector<NegotiationFutureDay>{{"2026-08-06", "Jueves", 34, "0h 34m (34 min)", true},
                                                 {"2026-08-07", "Viernes", 33, "0h 33m (33 min)", true},
                                                 {"2026-08-08", "Sabado", 33, "0h 33m (33 min)", true}}));
    EXPECT_EQ(context.projected_total_minutes, 2520);
    EXPECT_EQ(context.projected_total_display, "42h 00m (2520 min)");
    EXPECT_EQ(context.projected_excess_minutes, 0);
    EXPECT_EQ(context.projected_excess_display, "0h 00m (0 min)");

    // Exact figures are checked for the first option alone. The other three need just a label and
    // a positive rate, so their settings can change without touching this test.
    ASSERT_EQ(context.overtime_rate_options.size(), 4u);
    const char* codes[] = {"OT_DAY", "OT_NIGHT", "OT_SUNDAY_DAY", "OT_SUNDAY_NIGHT"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(context.overtime_rate_options[i].code, codes[i]);
        EXPECT_FALSE(context.overtime_rate_options[i].label.empty());
        EXPECT_GT(context.overtime_rate_options[i].rate, 0.0);
    }
    EXPECT_EQ(context.overtime_rate_options[0].label, "Extra diurna");
    EXPECT_DOUBLE_EQ(context.overtime_rate_options[0].rate, 0.25);
    EXPECT_EQ(context.default_overtime_rate_code, "OT_DAY");
}

TEST_F(DashboardNegotiationTest, TheProjectedExcessReadsAsExcessAboveTheLimitAndAsMarginBelowIt)
{
    struct Case
    {
        const char* name;
        domain::Json custom_plans;
        std::int64_t accepted_today;
        std::vector<std::string> planned_displays;
        std::int64_t projected;
        const char* projected_display;
        std::int64_t excess;
        const char* excess_display;
    };
    // First case: 2420 + 600 = 3020, which is 500 over 2520. Second case: 2420 + 30 = 2450, which
    // is 70 short; the number stays negative while its text shows 70 without a sign. The word
    // "Exceso" appears only for a positive difference. Third case: 2420 - 200 = 2220 leaves 300
    // minutes, or 100 for each of three days.
    const Case cases[] = {
        // A custom plan above the 100 minutes left leaves nothing to the other days.
        {"above",
         {{"2026-08-06", 600}},
         0,
         {"10h 00m (600 min)", "0h 00m (0 min)", "0h 00m (0 min)"},
         3020,
         "50h 20m (3020 min)",
         500,
         "Exceso 8h 20m (500 min)"},
        {"below",
         {{"2026-08-06", 10}, {"2026-08-07", 10}, {"2026-08-08", 10}},
         0,
         {"0h 10m (10 min)", "0h 10m (10 min)", "0h 10m (10 min)"},
         2450,
         "40h 50m (2450 min)",
         -70,
         "1h 10m (70 min)"},
        // Accepted overtime leaves the worked week and frees its minutes for the coming days.
        {"accepted",
         domain::Json::object(),
         200,
         {"1h 40m (100 min)", "1h 40m (100 min)", "1h 40m (100 min)"},
         2520,
         "42h 00m (2520 min)",
         0,
         "0h 00m (0 min)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OvertimeNegotiationBucket stored;
        stored.custom_daily_plan_minutes = c.custom_plans;
        // Without an accepted amount the map keeps its default, so those cases also cover a bucket
        // with no entry for the day.
        if (c.accepted_today > 0) {
            stored.accepted_daily_extra_minutes = {{"2026-08-05", c.accepted_today}};
        }
        // Saved directly through the records because the service would refuse the 600-minute plan
        // for passing the weekly limit. Each save also replaces the bucket of the previous case.
        m_records.save_overtime_negotiation_bucket(m_employee, kWednesday, stored, std::nullopt);

        const OvertimeNegotiationContext context = m_dashboard.get_overtime_negotiation_context(m_employee, kWednesday);

        EXPECT_EQ(context.accepted_today_minutes, std::optional<std::int64_t>(c.accepted_today));
        EXPECT_EQ(context.adjusted_worked_until_day_minutes, 2420 - c.accepted_today);
        ASSERT_EQ(context.future_days.size(), c.planned_displays.size());
        for (std::size_t i = 0; i < c.planned_displays.size(); ++i) {
            EXPECT_EQ(context.future_days[i].planned_display, c.planned_displays[i]);
        }
        EXPECT_EQ(context.projected_total_minutes, c.projected);
        EXPECT_EQ(context.projected_total_display, c.projected_display);
        EXPECT_EQ(context.projected_excess_minutes, c.excess);
        EXPECT_EQ(context.projected_excess_display, c.excess_display);
    }
}

TEST_F(DashboardNegotiationTest, ALaterReferenceDaySeesTheWeekFromThatDay)
{
    // The reference day moves to Thursday while the negotiated day stays Wednesday. The 100 free
    // minutes are then shared by Friday and Saturday, 50 each, and the worked and excess figures
    // still describe Wednesday.
    const LocalDate thursday{2026, 8, 6};
    const OvertimeNegotiationContext context =
        m_dashboard.get_overtime_negotiation_context(m_employee, kWednesday, thursday);

    EXPECT_EQ(context.work_date, "2026-08-05");
    EXPECT_EQ(context.context_day, "2026-08-06");
    // Thursday is not worked: three days so far, three still planned, of which only Friday and Saturday remain.
    EXPECT_EQ(context.remaining_planned_days, 3);
    EXPECT_EQ(context.future_days,
              (std::vector<NegotiationFutureDay>{{"2026-08-07", "Viernes", 50, "0h 50m (50 min)", true},
                                                 {"2026-08-08", "Sabado", 50, "0h 50m (50 min)", true}}));
    EXPECT_EQ(context.worked_today_display, "12h 20m (740 min)");
    EXPECT_EQ(context.projected_excess_display, "0h 00m (0 min)");

    // An earlier reference day counts as the work date.
    EXPECT_EQ(m_dashboard.get_overtime_negotiation_context(m_employee, kWednesday, kMonday).context_day, "2026-08-05");
}

TEST_F(DashboardNegotiationTest, ARestDayWorkedProposesTheSundayRateWhenSundayRatesAreOn)
{
    const LocalDate sunday{2026, 8, 9};
    // The clock has to pass the Sunday check-out at 12:00, since the fixture left it on Wednesday
    // evening.
    m_clock->set_local(at(sunday, 20));
    work(m_employee, sunday, at(sunday, 8), at(sunday, 12));
    for (const bool sunday_rates : {true, false}) {
        SCOPED_TRACE(sunday_rates);
        m_settings.set_bool("use_sunday_rates", sunday_rates, std::nullopt);
        const OvertimeNegotiationContext context = m_dashboard.get_overtime_negotiation_context(m_employee, sunday);
        EXPECT_EQ(context.observed_sunday_weekday, 6);
        // Sunday closes the week, so no later day remains to plan.
        EXPECT_TRUE(context.future_days.empty());
        // Turning Sunday rates off removes the two Sunday options and moves the proposed code to
        // OT_DAY. The label of the first option mentions the rest day either way, because that
        // depends on the date and not on the setting.
        EXPECT_EQ(context.overtime_rate_options.size(), sunday_rates ? 4u : 2u);
        EXPECT_EQ(context.overtime_rate_options[0].label, "Extra diurna (dia de descanso)");
        EXPECT_EQ(context.default_overtime_rate_code, sunday_rates ? "OT_SUNDAY_DAY" : "OT_DAY");
    }
}

TEST_F(DashboardNegotiationTest, APlanUpToTheLimitIsStoredOneMinuteMoreIsRefused)
{
    // 50 + 30 + 20 uses exactly the 100 minutes left, so the limit itself is still allowed. With
    // 51 the sum is 101, and the message reports the one minute over.
    plan({{{2026, 8, 6}, 50}, {{2026, 8, 7}, 30}, {{2026, 8, 8}, 20}});
    EXPECT_EQ(record().custom_daily_plan_minutes,
              (domain::Json{{"2026-08-06", 50}, {"2026-08-07", 30}, {"2026-08-08", 20}}));

    EXPECT_THAT(
        [&] {
            plan({{{2026, 8, 6}, 51}, {{2026, 8, 7}, 30}, {{2026, 8, 8}, 20}});
        },
        ThrowsMessage<domain::ValueError>(StrEq("Incluyendo el dia de hoy se supera el limite semanal por 0h 01m.")));
    // The refused plan had 51 for this date; finding 50 shows that the rejection happened before
    // anything was written.
    EXPECT_EQ(record().custom_daily_plan_minutes["2026-08-06"], 50);
}

TEST_F(DashboardNegotiationTest, AcceptingStoresAtMostTheExcessAndZeroRemovesTheEntry)
{
    // The request of 1000 is cut to Wednesday's excess, 740 - 420 = 320, instead of being refused.
    m_dashboard.accept_daily_overtime_negotiation(m_employee, kWednesday, 1000, "OT_DAY", std::nullopt);
    EXPECT_EQ(record().accepted_daily_extra_minutes, (domain::Json{{"2026-08-05", 320}}));

    // Zero erases the date from the map rather than storing a 0, and it needs no rate code.
    m_dashboard.accept_daily_overtime_negotiation(m_employee, kWednesday, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(record().accepted_daily_extra_minutes, domain::Json::object());
}

TEST_F(DashboardNegotiationTest, TheCalendarsTypedAnswerStoresAPlanOrOnlyTheAcceptedExcess)
{
    struct Case
    {
        const char* name;
        NegotiationAnswer answer;
        domain::Json accepted;
        domain::Json plans;
    };
    // An answer with a day map stores both the accepted minutes and the plan; one without a map
    // stores the acceptance alone. A planned day of 0 is kept as an explicit entry, whereas
    // accepting 0 minutes removes its entry.
    const Case cases[] = {
        {"redistribution",
         {100, std::map<LocalDate, std::int64_t>{{{2026, 8, 6}, 50}, {{2026, 8, 7}, 30}, {{2026, 8, 8}, 0}}},
         {{"2026-08-05", 100}},
         {{"2026-08-06", 50}, {"2026-08-07", 30}, {"2026-08-08", 0}}},
        {"acceptance", {200, std::nullopt}, {{"2026-08-05", 200}}, domain::Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty bucket; otherwise the plan saved by the first case would
        // still be there when the second expects none.
        m_records.save_overtime_negotiation_bucket(m_employee, kWednesday, {}, std::nullopt);
        store_calendar_negotiation_answer(m_dashboard, m_employee, kWednesday, c.answer, std::nullopt);
        EXPECT_EQ(record().accepted_daily_extra_minutes, c.accepted);
        EXPECT_EQ(record().custom_daily_plan_minutes, c.plans);
    }
}

TEST_F(DashboardNegotiationTest, APlanSavedOnWednesdayKeepsTheEarlierDaysPlans)
{
    OvertimeNegotiationBucket stored;
    stored.custom_daily_plan_minutes = {{"2026-08-03", 500}, {"2026-08-04", 480}, {"2026-08-06", 20}};
    m_records.save_overtime_negotiation_bucket(m_employee, kWednesday, stored, std::nullopt);

    // The new plan replaces the days after Wednesday as a whole: Thursday's stored 20 disappears
    // because the call leaves it out, and Friday is added. Monday and Tuesday lie before the
    // reference day and stay. 2026-08-02 belongs to the previous week and is ignored.
    plan({{{2026, 8, 7}, 50}, {{2026, 8, 2}, 10}});

    EXPECT_EQ(record().custom_daily_plan_minutes,
              (domain::Json{{"2026-08-03", 500}, {"2026-08-04", 480}, {"2026-08-07", 50}}));
}

TEST_F(DashboardNegotiationTest, ClaimsKeepOnlyTheWeeksDatesAndAnEmptyMapClearsThem)
{
    // One valid claim among four. " ot_day " is trimmed and upper-cased to OT_DAY, the zero
    // minutes of OT_NIGHT are dropped, and 2026-08-11 falls in the next week. Wednesday's blank
    // code is discarded, which leaves that date without claims, so the date is dropped too.
    const WeeklyClaims claims = {
        {kTuesday, {{" ot_day ", 30}, {"OT_NIGHT", 0}}}, {{2026, 8, 11}, {{"OT_DAY", 15}}}, {kWednesday, {{"", 12}}}};
    m_dashboard.save_weekly_compensation_claims(m_employee, kWednesday, claims, std::nullopt);
    EXPECT_EQ(record().weekly_compensation_claim_minutes, (domain::Json{{"2026-08-04", {{"OT_DAY", 30}}}}));
    EXPECT_EQ(m_dashboard.get_weekly_compensation_claims(m_employee, kWednesday),
              (WeeklyClaims{{kTuesday, {{"OT_DAY", 30}}}}));

    m_dashboard.save_weekly_compensation_claims(m_employee, kWednesday, {}, std::nullopt);
    EXPECT_EQ(m_dashboard.get_weekly_compensation_claims(m_employee, kWednesday), WeeklyClaims{});
}

} // namespace
} // namespace velmora::application
