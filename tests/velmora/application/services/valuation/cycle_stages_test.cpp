/*
 * Checks the steps that turn worked minutes into daily and weekly overtime and then put the rows
 * in report order. The tests build rows by hand and call each step directly. rows and work run in
 * parallel: entry i of work belongs to row i, so both need the same length and order. The daily
 * steps leave in work the minutes that count toward the week, and the weekly test fills in those
 * same minutes itself.
 */
#include "velmora/application/services/valuation/cycle_stages.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::application {
namespace {

using domain::LocalDate;
using domain::make_date_time;

// worked is set directly instead of being derived from times: check_in fixes where the cycle falls
// in the day, and no check-out is given.
AttendanceCycleRow cycle_at(const LocalDate& day, int hour, std::int64_t worked, const std::string& name = "Ana")
{
    AttendanceCycleRow row;
    row.employee_name = domain::SharedText(name);
    row.work_date = day;
    row.check_in = make_date_time(day.year, day.month, day.day, hour, 0);
    row.worked_minutes = worked;
    return row;
}

std::vector<std::int64_t> overtime_of(const std::vector<AttendanceCycleRow>& rows)
{
    std::vector<std::int64_t> minutes;
    for (const auto& row : rows) {
        minutes.push_back(row.overtime_minutes);
    }
    return minutes;
}

TEST(ScheduleFreeDayTargetTest, SharesTheWeeklyLimitOverTheWorkdaysRoundingHalvesToEven)
{
    // Each entry is limit, workdays and expected target. Rounding halves up would pass 353.5 but
    // turn 352.5 into 353, so both are needed to pin the rule.
    const std::vector<std::tuple<std::int64_t, int, std::int64_t>> cases = {
        {2880, 6, 480}, // exact
        {2880, 5, 576},
        {2820, 8, 352}, // 352.5: even neighbour below
        {2828, 8, 354}, // 353.5: even neighbour above
        {2830, 8, 354}, // 353.75
        {2880, 0, 2880}, // no workdays count as one
        {0, 5, 0},
        {-60, 5, 0},
    };
    for (const auto& [limit, workdays, expected] : cases) {
        EXPECT_EQ(schedule_free_day_target(limit, workdays), expected) << limit << " over " << workdays;
    }
}

TEST(DailyOvertimeWithScheduleTest, CountsTheMinutesPastThePlanAcrossTheDaysCyclesInOrder)
{
    const LocalDate day{2026, 3, 2};
    std::vector<AttendanceCycleRow> rows = {cycle_at(day, 6, 300), cycle_at(day, 13, 240)};
    std::vector<CycleWork> work(2);
    // 300 + 240 = 540 against a plan of 480, so the 60 past it fall in the second cycle. They stay
    // in the weekly count, which still gets the full 240.
    set_daily_overtime_with_schedule(rows, work, 480, true);
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{0, 60}));
    EXPECT_EQ(work[1].weekly_policy_worked_minutes, 240);

    // Past the plan already in the first cycle.
    rows = {cycle_at(day, 6, 500), cycle_at(day, 16, 100)};
    set_daily_overtime_with_schedule(rows, work, 480, true);
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{20, 100}));

    // With the last argument false no overtime is given, though the first cycle is 20 past the
    // plan. Its 500 minutes go to the week all the same.
    set_daily_overtime_with_schedule(rows, work, 480, false);
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(work[0].weekly_policy_worked_minutes, 500);
}

TEST(DailyOvertimeScheduleFreeTest, TakesTheExtraFromTheLastCyclesCappedByTheAcceptedMinutes)
{
    const LocalDate day{2026, 3, 3};
    std::vector<CycleWork> work(2);

    // No negotiation: everything past the default target, from the last cycle back.
    std::vector<AttendanceCycleRow> rows = {cycle_at(day, 6, 300), cycle_at(day, 13, 20)};
    // 300 + 20 = 320 against 240 leaves 80 extra. The last cycle can give no more than its own 20,
    // so the other 60 come from the first.
    set_daily_overtime_schedule_free(rows, work, day, 240, {});
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{60, 20}));
    EXPECT_EQ(work[0].weekly_policy_worked_minutes, 300);
    EXPECT_EQ(work[0].day_note, "");

    // Accepted: only those minutes are overtime, and they leave the weekly count.
    WeeklyNegotiation accepted;
    accepted.accepted_daily_extra_minutes[day] = 30;
    rows = {cycle_at(day, 6, 300), cycle_at(day, 13, 240)};
    // 540 - 480 = 60 extra, but 30 were accepted, so the last cycle gets 30 and its weekly share
    // drops to 240 - 30 = 210.
    set_daily_overtime_schedule_free(rows, work, day, 480, accepted);
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{0, 30}));
    EXPECT_EQ(work[1].weekly_policy_worked_minutes, 210);
    EXPECT_NE(work[0].day_note.find("se aceptaron"), std::string::npos);
    EXPECT_EQ(work[0].day_note.find("meta diaria"), std::string::npos);

    // A negotiated plan replaces the default target and is noted when it differs.
    WeeklyNegotiation planned;
    planned.custom_daily_plan_minutes[day] = 500;
    // 540 - 500 = 40. Nothing was accepted, so these minutes stay in the weekly count and the
    // cycle keeps its 240.
    set_daily_overtime_schedule_free(rows, work, day, 480, planned);
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{0, 40}));
    EXPECT_EQ(work[1].weekly_policy_worked_minutes, 240);
    EXPECT_NE(work[1].day_note.find("meta diaria ajustada"), std::string::npos);
    planned.custom_daily_plan_minutes[day] = 480;
    set_daily_overtime_schedule_free(rows, work, day, 480, planned);
    EXPECT_EQ(work[1].day_note, "");

    // A negotiation of another day changes nothing.
    WeeklyNegotiation other;
    // The 0 matters: applied without regard to the date, it would cap this day's 60 extra minutes
    // to none.
    other.accepted_daily_extra_minutes[LocalDate{2026, 3, 4}] = 0;
    set_daily_overtime_schedule_free(rows, work, day, 480, other);
    EXPECT_EQ(overtime_of(rows), (std::vector<std::int64_t>{0, 60}));
}

TEST(WeeklyOvertimeTest, RunsOneCountPerWeekInTheOrderOfTheCyclesAndNotesOnlyThatWeek)
{
    // Rows in the read's order (dates descending); the count follows their times.
    const LocalDate monday{2026, 3, 2};
    const LocalDate tuesday{2026, 3, 3};
    const LocalDate next_monday{2026, 3, 9};
    std::vector<AttendanceCycleRow> rows = {
        cycle_at(next_monday, 8, 500), cycle_at(tuesday, 8, 400), cycle_at(monday, 8, 400)};
    std::vector<CycleWork> work(3);
    // The daily step is not run here, so its weekly minutes are filled in by hand, index by index.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        work[i].weekly_policy_worked_minutes = rows[i].worked_minutes;
    }
    work[2].day_note = "Nota del lunes";
    rows[1].negotiation_comment = "Previa";
    // The limit comes from a callback that takes a date, here a constant 600. Monday's 400 and
    // Tuesday's 400 make 800, so Tuesday carries 200; counted in row order, Monday would carry
    // them instead.
    set_weekly_overtime(rows, work, [](const LocalDate&) { return std::int64_t{600}; });

    EXPECT_EQ(rows[2].weekly_overtime_minutes, 0);
    EXPECT_EQ(rows[2].weekly_worked_accumulated_minutes, 400);
    EXPECT_EQ(rows[1].weekly_overtime_minutes, 200);
    EXPECT_EQ(rows[1].weekly_remaining_minutes, 0);
    EXPECT_EQ(rows[1].weekly_limit_minutes, 600);
    // A new week starts from zero.
    EXPECT_EQ(rows[0].weekly_overtime_minutes, 0);
    EXPECT_EQ(rows[0].weekly_remaining_minutes, 100);
    // The note reaches the week's rows with a note or overtime, once, and not the next week.
    EXPECT_EQ(rows[2].negotiation_comment, "Nota del lunes");
    EXPECT_EQ(rows[1].negotiation_comment, "Previa | Nota del lunes");
    EXPECT_EQ(rows[0].negotiation_comment, "");
}

TEST(AppendNoteTest, JoinsNotesOnceEach)
{
    std::string comment;
    append_note(comment, "");
    EXPECT_EQ(comment, "");
    append_note(comment, "A");
    append_note(comment, "B");
    // A is no longer the last note, so comparing with the end of the text alone would add it
    // twice.
    append_note(comment, "A");
    append_note(comment, "B");
    EXPECT_EQ(comment, "A | B");
}

TEST(ReportOrderTest, KeepsTheRangeByDateDescendingNameCycleThenReadOrder)
{
    const LocalDate sunday{2026, 3, 1};
    const LocalDate monday{2026, 3, 2};
    const LocalDate tuesday{2026, 3, 3};
    // worked_minutes serves as a label from 1 to 6, so the final order can be read as a list of
    // numbers.
    std::vector<AttendanceCycleRow> rows = {cycle_at(monday, 8, 1, "Bea"),
                                            cycle_at(tuesday, 8, 2, "Ana"),
                                            cycle_at(monday, 8, 3, "Ana"),
                                            cycle_at(monday, 14, 4, "Ana"),
                                            cycle_at(sunday, 8, 5, "Ana"),
                                            cycle_at(monday, 8, 6, "Ana")};
    const std::vector<std::int64_t> employees = {1, 2, 2, 2, 2, 3};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].employee_id = employees[i];
    }
    rows[3].cycle = 2;
    std::vector<CycleWork> work(rows.size());
    // Two employees of the same name: the one read first stays first.
    work[2].result_position = 7;
    // Position 3 comes before 7, so row 6 precedes row 3 even though its employee_id is higher.
    work[5].result_position = 3;
    keep_in_report_order(rows, work, monday, tuesday);
    std::vector<std::int64_t> order;
    for (const auto& row : rows) {
        order.push_back(row.worked_minutes);
    }
    // Row 5 is Sunday's and falls outside the range. Tuesday's row 2 leads; on Monday the Anas
    // come before Bea, with cycle 2 last among them.
    EXPECT_EQ(order, (std::vector<std::int64_t>{2, 6, 3, 4, 1}));
}

} // namespace
} // namespace velmora::application
