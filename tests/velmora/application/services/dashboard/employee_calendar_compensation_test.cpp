/*
 * Tests the compensation figures of the employee calendar: how attendance cycles become a day's
 * bands, and how a week's unworked plan can be covered by overtime claims. The first tests add
 * cycles into day totals without a database. The weekly ones place such totals in m_totals, build
 * a context for a given reference day and, for claims, save them first and read the stored record
 * back. Shortfall, claims and remainder are linked: remaining minutes are the shortfall less the
 * claims that count. The last test loads a negotiation week from the service and checks that its
 * refusal passes through.
 */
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
using domain::SurchargeConcept;

// Builds a cycle with base work alone, at a flat 100 per minute so that the value follows from the
// minutes. Surcharges are added with set_concept().
AttendanceCycleRow cycle(const LocalDate& day, std::int64_t worked, std::int64_t base_minutes)
{
    AttendanceCycleRow row;
    row.work_date = day;
    row.worked_minutes = worked;
    row.valuation.base_work_minutes = base_minutes;
    row.valuation.base_work_value = base_minutes * 100.0;
    return row;
}

void set_concept(AttendanceCycleRow& row, SurchargeConcept concept_id, std::int64_t minutes, double value)
{
    // The concepts are stored by position, so the enum's numeric value is the index.
    auto& entry = row.valuation.concepts[static_cast<std::size_t>(concept_id)];
    entry.minutes = minutes;
    entry.value = value;
}

TEST(CalendarDayTotalsTest, NightWorkIsCountedInBaseAndInTheNightBand)
{
    AttendanceCycleRow night = cycle({2025, 9, 2}, 120, 120);
    set_concept(night, SurchargeConcept::NIGHT, 120, 4200.0);
    // A holiday's own night surcharge belongs to no band.
    set_concept(night, SurchargeConcept::RESTNIGHT, 30, 999.0);

    // The same 120 minutes appear twice, once as base and once as night, so the bar is 240 long
    // and each half has a share of 0.5. The total is therefore the length of the bar and not the
    // time worked.
    const auto totals = build_compensation_day_totals({night});
    ASSERT_EQ(totals.size(), 1u);
    const DayCompensationTotals& day = totals.at({2025, 9, 2});
    ASSERT_EQ(day.segments.size(), 2u);
    EXPECT_EQ(day.segments[0].code, "BASE");
    EXPECT_EQ(day.segments[1].code, "BASE_NIGHT");
    EXPECT_EQ(day.segments[1].label, "Base con rec. noche");
    for (const auto& segment : day.segments) {
        EXPECT_EQ(segment.minutes, 120);
        EXPECT_DOUBLE_EQ(segment.share, 0.5);
    }
    EXPECT_EQ(day.compensation_total_minutes, 240);
    EXPECT_EQ(day.payable_overtime_minutes, 0);
}

TEST(CalendarDayTotalsTest, CyclesOfADayAddUpAndOnlyOvertimeBandsArePayableOvertime)
{
    AttendanceCycleRow morning = cycle({2025, 9, 3}, 300, 300);
    // Same date as the morning cycle, so both fold into one entry: 300 + 200 makes the 500 below.
    AttendanceCycleRow evening = cycle({2025, 9, 3}, 200, 200);
    set_concept(evening, SurchargeConcept::OVERTIME_DAY, 45, 1500.0);
    set_concept(evening, SurchargeConcept::OVERTIME_SUNDAY_NIGHT, 15, 800.0);
    // Negative minutes on a day of its own, so that they cannot lower the other day's sum.
    AttendanceCycleRow broken = cycle({2025, 9, 4}, -20, -20);

    const auto totals = build_compensation_day_totals({morning, evening, broken});
    const DayCompensationTotals& day = totals.at({2025, 9, 3});
    EXPECT_EQ(day.worked_minutes, 500);
    // 45 + 15: base minutes are left out.
    EXPECT_EQ(day.payable_overtime_minutes, 60);
    std::vector<std::string> codes;
    for (const auto& segment : day.segments) {
        codes.push_back(segment.code);
    }
    // The order is part of the check. Bands without minutes do not appear, and Sunday night
    // overtime takes the rest-night code.
    EXPECT_THAT(codes, testing::ElementsAre("BASE", "OT_DAY", "OT_REST_NIGHT"));
    EXPECT_DOUBLE_EQ(day.segments[1].value, 1500.0);
    // Negative minutes count as nothing: the day exists but has no bar.
    EXPECT_EQ(totals.at({2025, 9, 4}).worked_minutes, 0);
    EXPECT_TRUE(totals.at({2025, 9, 4}).segments.empty());
}

// A week of September 2025 (44 hours), six workdays with Sunday as the fixed rest day: a 440-minute plan a day.
class WeeklyCompensationTest : public DashboardTest
{
protected:
    // 44 hours are 2640 minutes, and over six workdays that makes 440 a day.
    const LocalDate kMonday{2025, 9, 1};
    const LocalDate kTuesday{2025, 9, 2};
    const LocalDate kWednesday{2025, 9, 3};

    WeeklyCompensationTest()
    {
        m_clock->set_local(at(kWednesday, 10));
        enable_negotiation();
        m_employee = add_employee("Libre", "fixed");
    }

    // Goes through build_compensation_day_totals so that the weekly tests work on the same bands
    // as real cycles. An overtime argument left at zero produces no band, and so no claim option
    // later.
    static DayCompensationTotals worked(const LocalDate& day, std::int64_t minutes, std::int64_t ot_day = 0,
                                        std::int64_t ot_night = 0)
    {
        AttendanceCycleRow row = cycle(day, minutes, minutes);
        set_concept(row, SurchargeConcept::OVERTIME_DAY, ot_day, ot_day * 10.0);
        set_concept(row, SurchargeConcept::OVERTIME_NIGHT, ot_night, ot_night * 10.0);
        return build_compensation_day_totals({row}).at(day);
    }

    // Reads m_totals as it stands at the call, so a test has to fill it first. The reference day
    // is passed in and may differ from the clock's day.
    WeeklyCompensationContext context(const LocalDate& today, const LocalDate& week_start = {2025, 9, 1})
    {
        return build_weekly_compensation_context(m_sources, m_employee, week_start, today, m_totals, {});
    }

    OvertimeNegotiationRecords m_records{m_settings};
    // Members are built in the order they are declared, and this one is made from m_records, which
    // therefore has to stay above it.
    WeeklyCompensationSources m_sources{m_dashboard, m_settings, m_records};
    std::map<LocalDate, DayCompensationTotals> m_totals;
    std::int64_t m_employee = 0;
};

TEST_F(WeeklyCompensationTest, FreeMinutesAreThePlanNotWorkedUpToToday)
{
    m_totals[kMonday] = worked(kMonday, 440);
    m_totals[kTuesday] = worked(kTuesday, 300, 90, 30);

    const WeeklyCompensationContext week = context(kTuesday);
    ASSERT_EQ(week.days.size(), 7u);
    EXPECT_EQ(week.days[0].planned_minutes, 440);
    EXPECT_EQ(week.days[0].deficit_minutes, 0);
    // 440 planned less 300 worked. The 120 minutes of overtime on the same day do not reduce the
    // shortfall; they are what can be claimed against it.
    EXPECT_EQ(week.days[1].deficit_minutes, 140);
    // Wednesday lies after the reference day; Sunday is the rest day and plans nothing.
    EXPECT_EQ(week.days[2].deficit_minutes, 0);
    EXPECT_EQ(week.days[6].planned_minutes, 0);
    // Saturday keeps its plan although it lies ahead; only its shortfall is not counted yet.
    EXPECT_EQ(week.days[5].planned_minutes, 440);
    EXPECT_EQ(week.total_deficit_minutes, 140);
    // No claims are stored, so the whole shortfall remains.
    EXPECT_EQ(week.remaining_minutes, 140);
    EXPECT_TRUE(week.enabled);
    // One option for each overtime band worked that day; the base band is not offered.
    ASSERT_EQ(week.days[1].claim_options.size(), 2u);
    EXPECT_EQ(week.days[1].claim_options[0].code, "OT_DAY");
    EXPECT_EQ(week.days[1].claim_options[0].available_minutes, 90);
    EXPECT_EQ(week.days[1].claim_options[1].code, "OT_NIGHT");
    EXPECT_EQ(week.days[1].weekday, "Martes");
}

TEST_F(WeeklyCompensationTest, StoredClaimsFitTheBandAndCoverTheFreeMinutes)
{
    // Leaves 140 of the 440 planned minutes free, with 60 minutes of day overtime to set against
    // them.
    m_totals[kMonday] = worked(kMonday, 300, 60);
    // Claims more than the band holds, plus a zero for a band that was not worked.
    save_weekly_compensation_claims(m_dashboard, m_employee, kMonday, {{kMonday, {{"OT_DAY", 100}, {"OT_NIGHT", 0}}}},
                                    std::nullopt);

    const WeeklyCompensationContext week = context(kMonday);
    ASSERT_EQ(week.days[0].claim_options.size(), 1u);
    // The stored 100 counts only up to the band's 60 minutes.
    EXPECT_EQ(week.days[0].claim_options[0].claimed_minutes, 60);
    EXPECT_EQ(week.total_deficit_minutes, 140);
    EXPECT_EQ(week.claimed_minutes, 60);
    // 140 less the 60 that count. Taking the stored 100 at face value would give 40.
    EXPECT_EQ(week.remaining_minutes, 80);

    const auto record = m_records.load_overtime_negotiation_bucket(m_employee, kMonday);
    // The record keeps the 100 as it was entered, so the limit is applied when the week is built
    // and not when it is saved. The zero claim is not stored.
    EXPECT_EQ(record.weekly_compensation_claim_minutes, domain::Json::parse(R"({"2025-09-01":{"OT_DAY":100}})"));

    // Saving a zero for the only claim removes it together with its day, and the record goes back
    // to an empty object.
    save_weekly_compensation_claims(m_dashboard, m_employee, kMonday, {{kMonday, {{"OT_DAY", 0}}}}, std::nullopt);
    EXPECT_EQ(m_records.load_overtime_negotiation_bucket(m_employee, kMonday).weekly_compensation_claim_minutes,
              domain::Json::object());
}

TEST_F(WeeklyCompensationTest, WhenAWeekCanBeCompensated)
{
    struct Case
    {
        const char* name;
        LocalDate today;
        std::int64_t monday_worked;
        bool enabled;
        std::int64_t free;
    };
    // The second case matters most: Monday is past and wholly unworked, yet a week without any
    // work offers nothing to compensate. In the last case 440 less 400 leaves 40 minutes free.
    const Case cases[] = {
        {"week wholly after today", {2025, 8, 29}, 300, false, 0},
        {"nothing worked", kTuesday, 0, false, 0},
        {"every planned day worked", kMonday, 440, false, 0},
        {"a shortfall", kMonday, 400, true, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's map, so a Monday left over from the case before would
        // change the result.
        m_totals.clear();
        // For zero the map stays empty, so the case tests a missing day and not a day holding zero
        // minutes.
        if (c.monday_worked > 0) {
            m_totals[kMonday] = worked(kMonday, c.monday_worked);
        }
        const WeeklyCompensationContext week = context(c.today);
        EXPECT_EQ(week.enabled, c.enabled);
        EXPECT_EQ(week.total_deficit_minutes, c.free);
    }
}

TEST_F(WeeklyCompensationTest, NegotiationWeekIsTypedAndRefusalsPassThrough)
{
    // 14 hours, or 840 minutes, which gives the 400 of excess over the 440 planned.
    work(m_employee, kMonday, at(kMonday, 6), at(kMonday, 20));
    const OvertimeNegotiationContext week = load_calendar_negotiation_week(m_dashboard, m_employee, kMonday);
    EXPECT_EQ(week.week_start, "2025-09-01");
    EXPECT_EQ(week.week_end, "2025-09-07");
    EXPECT_EQ(week.weekly_limit_minutes, 44 * 60);
    EXPECT_EQ(week.planned_today_minutes, 440);
    EXPECT_EQ(week.daily_excess_minutes, 840 - 440);
    ASSERT_FALSE(week.future_days.empty());
    // The future days start after the day asked for, not after the clock's day, which is
    // Wednesday.
    EXPECT_EQ(week.future_days.front().date, "2025-09-02");
    // Sunday is the rest day: the future days stop on Saturday.
    EXPECT_EQ(week.future_days.back().date, "2025-09-06");
    EXPECT_TRUE(week.future_days.back().is_planned_workday);

    // Wednesday has nothing stored. The service refuses it with its own error, and the loader
    // neither replaces the message nor returns an empty week.
    EXPECT_EQ(test::message_of<domain::ValueError>(
                  [&] { load_calendar_negotiation_week(m_dashboard, m_employee, kWednesday); }),
              kNegotiationDayMissingMessage);
}

} // namespace
} // namespace velmora::application
