/*
 * Exercises the separate calculation stages behind the daily summary with hand-built results,
 * without a database or a clock. The stages select the results that touch a day, keep one per
 * employee, then work out weekly progress, the day's figures, the live status and the days left to
 * plan. Results travel as pointers to objects owned by the test, so the selection tests compare
 * addresses: they prove which result was kept, not merely that an equal one was.
 */
#include "velmora/application/services/dashboard/dashboard_summary_stages.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::application {
namespace {

using domain::LocalDate;
using domain::make_date_time;
using persistence::AttendanceResult;

const LocalDate kMonday{2026, 3, 2};
const LocalDate kTuesday{2026, 3, 3};
const LocalDate kWednesday{2026, 3, 4};

// Whole hours only. An out_hour below in_hour, such as 22 to 6, describes a window that ends the
// next morning.
persistence::WorkSchedule schedule_of(int in_hour, int out_hour, bool overnight, bool overtime = true)
{
    persistence::WorkSchedule schedule;
    schedule.expected_check_in = {in_hour, 0, 0, 0};
    schedule.expected_check_out = {out_hour, 0, 0, 0};
    schedule.allow_overnight = overnight;
    schedule.apply_overtime = overtime;
    return schedule;
}

// Never sets a check-out, so a result given an in_hour is an open shift until the test closes it;
// without an in_hour it has no markings.
AttendanceResult result_of(std::int64_t employee, const LocalDate& day, std::optional<int> in_hour = std::nullopt)
{
    AttendanceResult result;
    result.employee_id = employee;
    result.work_date = day;
    if (in_hour) {
        result.first_check_in = make_date_time(day.year, day.month, day.day, *in_hour, 0);
    }
    return result;
}

TEST(DailySummaryStagesTest, TheDayBeforeReachesTheDayOnlyByAnOpenOrOvernightShift)
{
    // 22:00 on Monday plus the 16 hours allowed below runs to 14:00 on Tuesday, so this shift
    // reaches the day.
    AttendanceResult open_late = result_of(1, kMonday, 22);
    AttendanceResult closed = result_of(2, kMonday, 8);
    closed.last_check_out = make_date_time(2026, 3, 2, 18, 0);
    AttendanceResult unmarked = result_of(3, kMonday);
    AttendanceResult overnight = result_of(4, kMonday);
    overnight.schedule = schedule_of(22, 6, true);
    // Overnight work is allowed, but 8 to 17 ends on Monday itself, so the flag alone does not
    // carry it over.
    AttendanceResult daytime = result_of(5, kMonday);
    daytime.schedule = schedule_of(8, 17, true);
    // The opposite case: the hours cross midnight, but the schedule does not permit it.
    AttendanceResult not_allowed = result_of(6, kMonday);
    not_allowed.schedule = schedule_of(22, 6, false);
    const std::vector<const AttendanceResult*> yesterday = {
        &open_late, &closed, &unmarked, &overnight, &daytime, &not_allowed};

    // By the markings: an open shift reaches as far as the longest shift.
    EXPECT_EQ(results_reaching_day(yesterday, kTuesday, true, 16),
              (std::vector<const AttendanceResult*>{&open_late}));
    // With a one-hour limit the shift opened at 22:00 ends at 23:00, still on Monday.
    EXPECT_TRUE(results_reaching_day(yesterday, kTuesday, true, 1).empty());
    // By the schedules: only an overnight window that ends after midnight.
    EXPECT_EQ(results_reaching_day(yesterday, kTuesday, false, 16),
              (std::vector<const AttendanceResult*>{&overnight}));
}

TEST(DailySummaryStagesTest, KeepsTheResultClosestToTheDayPerEmployeeInTheOrderMet)
{
    AttendanceResult yesterday_open = result_of(7, kMonday, 22);
    AttendanceResult today = result_of(7, kTuesday, 8);
    AttendanceResult empty = result_of(3, kTuesday);
    AttendanceResult other = result_of(5, kTuesday, 9);
    // Employee 7 comes twice. Tuesday's result lies zero days from the day and Monday's lies one,
    // so Tuesday's wins although it was met later.
    const ShownResults kept = keep_one_result_per_employee({&yesterday_open, &empty, &today, &other}, kTuesday);
    EXPECT_EQ(kept.shown, (std::vector<const AttendanceResult*>{&today, &other}));
    // A result without markings is not shown, yet it can still be looked up by employee.
    EXPECT_EQ(kept.by_employee.at(3), &empty);
    EXPECT_EQ(kept.by_employee.at(7), &today);

    // The earlier one stays when the later is no closer.
    const ShownResults first = keep_one_result_per_employee({&today, &yesterday_open}, kTuesday);
    EXPECT_EQ(first.shown, (std::vector<const AttendanceResult*>{&today}));
}

// Every day counts 500 minutes, which keeps the sums easy to follow. Wednesday lies after the day
// asked for and must add nothing.
TEST(DailySummaryStagesTest, TheWeekCountsUpToTheDayLessTheAcceptedOvertime)
{
    AttendanceResult monday = result_of(1, kMonday);
    AttendanceResult tuesday = result_of(1, kTuesday);
    AttendanceResult wednesday = result_of(1, kWednesday);
    const std::vector<const AttendanceResult*> week = {&monday, &tuesday, &wednesday};
    const auto worked = [](const AttendanceResult&) { return std::int64_t{500}; };

    // Monday and Tuesday give 1000 against a limit of 900: 100 over. Monday alone stayed below the
    // limit, so the whole 100 belongs to Tuesday.
    const WeeklyProgress plain = weekly_progress_of(week, kTuesday, 900, worked, nullptr);
    EXPECT_EQ(std::make_tuple(plain.worked, plain.remaining, plain.overtime, plain.overtime_of_day),
              std::make_tuple(1000, -100, 100, 100));

    // The accepted 60 comes off the 1000, leaving 940 and 40 over. The negative entry counts as
    // nothing; had it been summed, the result would be 945.
    const domain::Json accepted = domain::parse_json(R"({"2026-03-03": 60, "2026-03-02": -5})");
    const WeeklyProgress negotiated = weekly_progress_of(week, kTuesday, 900, worked, &accepted);
    EXPECT_EQ(std::make_tuple(negotiated.worked, negotiated.remaining, negotiated.overtime, negotiated.overtime_of_day),
              std::make_tuple(940, -40, 40, 40));

    // Overtime reached before the day is not the day's.
    const WeeklyProgress over = weekly_progress_of(week, kTuesday, 400, worked, nullptr);
    // Against 400, Monday's 500 was already 100 over. Of the 600 in total, only the 500 added on
    // Tuesday are the day's.
    EXPECT_EQ(std::make_tuple(over.overtime, over.overtime_of_day), std::make_tuple(600, 500));
}

TEST(DailySummaryStagesTest, TheDaysFiguresFollowThePlanTheNegotiationAndTheSchedulesControl)
{
    const domain::Json none = domain::Json::object();
    const domain::Json custom = domain::parse_json(R"({"2026-03-03": 400})");
    const domain::Json accepted = domain::parse_json(R"({"2026-03-03": 30})");
    const AttendanceResult free_day = result_of(1, kTuesday, 8);

    // With no custom plan and nothing negotiated, the 480 passed in is the plan, and the full 20
    // minutes of excess are payable.
    const DailyFigures plain = daily_figures_of(free_day, true, 500, 480, none, none);
    EXPECT_EQ(std::make_tuple(plain.planned, *plain.remaining, plain.excess, plain.payable),
              std::make_tuple(480, -20, 20, 20));
    // The custom 400 replaces the 480, so the excess grows to 100, but only the 30 accepted
    // minutes are payable.
    const DailyFigures negotiated = daily_figures_of(free_day, true, 500, 480, custom, accepted);
    EXPECT_EQ(std::make_tuple(negotiated.planned, *negotiated.remaining, negotiated.excess, negotiated.payable),
              std::make_tuple(400, -100, 100, 30));

    AttendanceResult fixed = result_of(1, kTuesday, 8);
    // The last argument turns overtime control off. The 600 minutes then give no remaining time
    // and no excess, even with a custom plan and accepted overtime for that date.
    fixed.schedule = schedule_of(8, 17, false, false);
    const DailyFigures uncontrolled = daily_figures_of(fixed, false, 600, 0, custom, accepted);
    EXPECT_FALSE(uncontrolled.controlled);
    EXPECT_FALSE(uncontrolled.remaining.has_value());
    EXPECT_EQ(std::make_tuple(uncontrolled.excess, uncontrolled.payable), std::make_tuple(0, 0));
}

TEST(DailySummaryStagesTest, LiveStatusFollowsTheLatestMarking)
{
    domain::EffectiveAttendanceEvent latest;
    // With no marking the working flag decides between the first two texts; with one, its type
    // sets the status.
    const std::vector<std::tuple<bool, std::optional<domain::EventType>, std::string>> cases = {
        {true, std::nullopt, "Activo"},
        {false, std::nullopt, "Sin jornada"},
        {true, domain::EventType::BREAK_START, "Descanso"},
        {false, domain::EventType::CHECK_OUT, "Finalizo"},
        {true, domain::EventType::BREAK_END, "Activo"},
    };
    for (const auto& [working, type, expected] : cases) {
        if (type) {
            // The one event object is reused between cases, so its type is set only when the case
            // has one; otherwise a null pointer is passed and the old type is never seen.
            latest.event_type = *type;
        }
        EXPECT_EQ(live_status_of(working, type ? &latest : nullptr), expected);
    }
}

TEST(DailySummaryStagesTest, AScheduledWeekSharesWhatRemainsOverTheDaysToSunday)
{
    // Thursday to Sunday makes four days; the day itself is not counted, so on Sunday none are
    // left.
    EXPECT_EQ(remaining_plan_days({}, kMonday, kWednesday, false, 5, 6), 4);
    EXPECT_EQ(remaining_plan_days({}, kMonday, LocalDate{2026, 3, 8}, false, 5, 6), 0);
}

} // namespace
} // namespace velmora::application
