/*
 * Exercises the results page's table end to end: load_results_table reads attendance cycles for a
 * date range, reconciles the chosen compensation modes with those each employee is offered, and
 * yields modes, profiles, a summary and the daily texts. The tests check these against the export
 * texts and the report service's own totals rather than against fixed strings. with_employee_mode
 * then derives a new table from one already shown, and must agree with a full load under the same
 * modes. compare_daily_texts serves as the equality check between two tables' rows.
 */
#include "velmora/application/services/valuation/results_view.h"

#include "report_outputs_fixture.h"
#include "velmora/application/services/valuation/cycle_export.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using test::at;

// A schedule-free week: 500 minutes on Monday and Thursday give 60 minutes of daily overtime each, no weekly one.
constexpr LocalDate kMonday{2026, 3, 2};
constexpr LocalDate kThursday{2026, 3, 5};
constexpr LocalDate kSunday{2026, 3, 8};

class ResultsViewTest : public test::ReportOutputsFixture
{
protected:
    /// Ana (E-7), Luis (E-8) and Marta (E-9) with daily overtime over two weeks, Marta with a claim.
    void three_employees()
    {
        m_ana = add_employee("Ana", "E-7");
        m_luis = add_employee("Luis", "E-8");
        m_marta = add_employee("Marta", "E-9");
        // Monday's check-out depends on the id: remainder 0 gives 16:20 (500 minutes), 1 gives
        // 16:30 (510) and 2 gives 16:40 (520). Consecutive ids therefore get different minutes, so
        // a row credited to the wrong employee shows up. Thursday is 8:00 to 17:05 for all three,
        // 545 minutes.
        for (const std::int64_t employee : {m_ana, m_luis, m_marta}) {
            for (const int week : {0, 7}) {
                const LocalDate monday = domain::add_days(kMonday, week);
                const LocalDate thursday = domain::add_days(kThursday, week);
                work(employee, at(monday, 8), at(monday, 16, 20 + static_cast<int>(employee % 3) * 10));
                work(employee, at(thursday, 8), at(thursday, 17, 5));
            }
        }
        // The tests lean on this claim: with it Marta keeps "semi_auto", while Ana, who has none,
        // is put back to "none" when she asks for it.
        claim(m_marta, kThursday, 30);
        // Luis's last day comes first in the rows, though the totals go by name.
        const LocalDate saturday = domain::add_days(kSunday, 6);
        // This falls on 14 March, outside the first week, so tests that end at kSunday do not see
        // it.
        work(m_luis, at(saturday, 8), at(saturday, 12));
    }

    // The ids stay 0 until three_employees() has run; a test that uses them must call it first.
    std::int64_t m_ana = 0;
    std::int64_t m_luis = 0;
    std::int64_t m_marta = 0;
};

TEST_F(ResultsViewTest, ChosenModesSurviveALoadOnlyWhereTheyStillApply)
{
    const std::int64_t ana = add_employee("Ana", "E-7");
    work(ana, at(kMonday, 8), at(kMonday, 16, 20));
    work(ana, at(kThursday, 8), at(kThursday, 16, 20));

    struct Case
    {
        const char* name;
        CompensationModes chosen;
        std::string expected;
    };
    // Matching ignores case and surrounding blanks, and the stored mode is the normalized one: "
    // AUTO " becomes "auto". A mode that is not offered falls back to "none".
    const Case cases[] = {
        {"nothing chosen", {}, "none"},
        {"an offered mode in any case", {{ana, " AUTO "}}, "auto"},
        {"a mode no longer offered", {{ana, "manual"}}, "none"},
        {"an employee no longer listed is forgotten", {{ana, "auto"}, {999, "auto"}}, "auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultsTable table = load_results_table(m_report, kMonday, kSunday, ana, c.chosen);
        // The whole map is compared, so a leftover entry for 999 would fail here even though Ana's
        // own mode is right.
        EXPECT_EQ(table.modes, (CompensationModes{{ana, c.expected}}));
        EXPECT_EQ(table.profiles.at(ana).available_modes, (std::vector<std::string>{"none", "auto"}));
        EXPECT_EQ(table.daily->size(), 2u);
        ASSERT_EQ(table.summary.size(), 1u);
        EXPECT_EQ(table.summary[0].employee_name, "Ana");
    }
}

// The page shows the texts of the export, of each cycle as loaded and as its employee's mode compensates it, and the
// totals of the compensated cycles, whichever number of employees a load compensates at a time.
TEST_F(ResultsViewTest, TheTableHoldsTheExportTextsOfBothRowsAndTheCompensatedTotals)
{
    three_employees();
    const LocalDate last = domain::add_days(kSunday, 7);
    const CompensationModes chosen{{m_ana, "auto"}, {m_marta, "semi_auto"}};
    const std::vector<AttendanceCycleRow> loaded = m_report.get_attendance_cycles(kMonday, last);
    // Three employees, two weeks and two days give 12 cycles, and Luis's Saturday makes 13.
    ASSERT_EQ(loaded.size(), 13u);
    // Guards the premise of the test: rows start with Luis while the totals go by name, so code
    // that takes one order for the other cannot pass.
    ASSERT_EQ(loaded.front().employee_id, m_luis);
    const ResultsTable reference = load_results_table(m_report, kMonday, last, std::nullopt, chosen, 1);
    // Uses the reconciled modes instead of the chosen ones, since those are what the table itself
    // was compensated with.
    const std::vector<AttendanceCycleRow> adjusted =
        m_report.apply_compensation_adjustment_modes(loaded, reference.modes);
    EXPECT_EQ(reference.modes.at(m_marta), "semi_auto");

    // Size 1 splits the three employees into separate batches, while 5 takes them all in one. The
    // outcome must not depend on where a batch ends.
    for (const std::size_t at_a_time : {std::size_t{1}, std::size_t{5}, kCompensatedAtATime}) {
        SCOPED_TRACE(at_a_time);
        const ResultsTable table = load_results_table(m_report, kMonday, last, std::nullopt, chosen, at_a_time);
        const ResultsDailyTexts& daily = *table.daily;
        ASSERT_EQ(daily.size(), loaded.size());
        std::size_t compensated = 0;
        for (std::size_t row = 0; row < loaded.size(); ++row) {
            SCOPED_TRACE(row);
            const auto& r = loaded[row];
            EXPECT_EQ(daily.key(row),
                      std::to_string(r.employee_id) + "|" + domain::format_date(r.work_date) + "|" +
                          std::to_string(r.cycle) + "|" + row_time_text(r.check_in) + "|" + row_time_text(r.check_out));
            EXPECT_EQ(daily.employee_id(row), r.employee_id);
            // The last argument of text() picks the row: false for the cycle as loaded, true for
            // the compensated one.
            const std::vector<std::string> as_loaded = cycle_row_texts(r, true);
            const std::vector<std::string> as_adjusted = cycle_row_texts(adjusted[row], true);
            for (int cell = 0; cell < ResultsDailyTexts::kCells; ++cell) {
                EXPECT_EQ(daily.text(row, cell, false), as_loaded[static_cast<std::size_t>(cell)]);
                EXPECT_EQ(daily.text(row, cell, true), as_adjusted[static_cast<std::size_t>(cell)]);
            }
            EXPECT_EQ(daily.differs(row), as_loaded != as_adjusted);
            compensated += as_loaded != as_adjusted ? 1 : 0;
        }
        // Without this the comparison could pass with no compensation at all, as both texts of
        // each row would be the same.
        EXPECT_GT(compensated, 0u);
        EXPECT_EQ(table.summary, ReportService::summarize_attendance_cycles(adjusted));
        EXPECT_EQ(compare_daily_texts(*reference.daily, daily).kind, ResultsDailyChange::Kind::UNCHANGED);
    }
}

TEST_F(ResultsViewTest, ChangingAModeRevaluesThatEmployeesRowsAndTotalsOnly)
{
    three_employees();
    const ResultsTable plain = load_results_table(m_report, kMonday, kSunday, std::nullopt, {});
    EXPECT_EQ(plain.modes.at(m_ana), "none");

    const auto automatic = with_employee_mode(m_report, plain, kMonday, kSunday, m_ana, "Auto");
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->modes.at(m_ana), "auto");
    // The same as loading the range under the new mode.
    const ResultsTable loaded_so = load_results_table(m_report, kMonday, kSunday, std::nullopt, automatic->modes);
    EXPECT_EQ(automatic->summary, loaded_so.summary);
    EXPECT_EQ(compare_daily_texts(*loaded_so.daily, *automatic->daily).kind, ResultsDailyChange::Kind::UNCHANGED);
    // Only Ana's compensated rows changed.
    const ResultsDailyChange change = compare_daily_texts(*plain.daily, *automatic->daily);
    ASSERT_EQ(change.kind, ResultsDailyChange::Kind::TEXTS);
    // Runs are inclusive at both ends, hence the <= in the inner loop; a single changed row has
    // first equal to last.
    for (const auto& [first, last] : change.runs) {
        for (std::size_t row = first; row <= last; ++row) {
            EXPECT_EQ(automatic->daily->employee_id(row), m_ana);
            // The as-loaded text must stay put: a mode alters only the compensated side of a row.
            EXPECT_EQ(automatic->daily->text(row, 8, false), plain.daily->text(row, 8, false));
        }
    }

    // A refused mode still returns a table, with Ana back at "none". Starting from the "auto"
    // table shows that the earlier compensation is undone, not merely left unapplied.
    const auto refused = with_employee_mode(m_report, *automatic, kMonday, kSunday, m_ana, "semi_auto");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->modes.at(m_ana), "none");
    EXPECT_EQ(refused->summary, plain.summary);
    EXPECT_EQ(compare_daily_texts(*plain.daily, *refused->daily).kind, ResultsDailyChange::Kind::UNCHANGED);

    // Cycles changed since they were shown: the range is to be loaded again.
    work(m_ana, at(domain::add_days(kMonday, 1), 8), at(domain::add_days(kMonday, 1), 17));
    // The new Tuesday cycle is not in the plain table, so revaluing it would mix old rows with new
    // data. An empty result tells the caller to reload.
    EXPECT_FALSE(with_employee_mode(m_report, plain, kMonday, kSunday, m_ana, "auto"));
}

TEST(ResultsViewModesTest, EmptyModeListsGetTheDefaultsAndAMissingNoneFallsToTheFirst)
{
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles;
    profiles[1].available_modes = {};
    profiles[2].available_modes = {" MANUAL", "auto"};
    // Employee 1 gets the default list written into the profile, and "semi_auto" is not in it, so
    // "none" is used. Employee 2 asks for "none", which the list lacks, so the first entry
    // applies, trimmed and lower-cased: " MANUAL" becomes "manual".
    const CompensationModes modes = reconcile_adjustment_modes(profiles, {{1, "semi_auto"}, {2, "none"}});
    EXPECT_EQ(profiles[1].available_modes, (std::vector<std::string>{"none", "auto"}));
    EXPECT_EQ(modes, (CompensationModes{{1, "none"}, {2, "manual"}}));
}

} // namespace
} // namespace velmora::application
