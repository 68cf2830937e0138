/*
 * Checks how the report service removes overtime from attendance rows according to the
 * compensation mode chosen for each employee. Rows come from two sources: shifts recorded in the
 * database and read back through the report, or rows built by hand when a test needs a particular
 * split between daily and weekly overtime. They then go to the adjustment profiles, which say
 * which modes an employee may use, or to the adjustment itself, which returns new rows in the
 * given order. Claims are registered after the rows exist and still take effect, because the
 * service looks them up when it is called.
 */
#include "velmora/application/services/valuation/compensation_modes.h"

#include "report_outputs_fixture.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using test::at;

// A schedule-free week under 44 hours and 6 workdays (440 minutes a day): 500 minutes on Monday and on Thursday
// give 60 minutes of daily overtime each and no weekly overtime.
constexpr LocalDate kMonday{2026, 3, 2};
constexpr LocalDate kTuesday{2026, 3, 3};
constexpr LocalDate kThursday{2026, 3, 5};

// Comparing rows as JSON covers every field that to_json writes, so a change in the valuation or
// the comment shows up without listing the fields one by one.
std::vector<domain::Json> as_json(const std::vector<AttendanceCycleRow>& rows)
{
    std::vector<domain::Json> out;
    for (const auto& row : rows) {
        out.push_back(to_json(row));
    }
    return out;
}

class CompensationModesTest : public test::ReportOutputsFixture
{
protected:
    // 08:00 to 16:20 is 500 minutes, 60 above the daily 440, and the week's 1000 minutes stay far
    // below 2640 (44 hours). The report returns Thursday before Monday, so index 0 is Thursday in
    // the tests that use these rows.
    std::vector<AttendanceCycleRow> week_of_overtime(std::int64_t employee)
    {
        work(employee, at(kMonday, 8), at(kMonday, 16, 20));
        work(employee, at(kThursday, 8), at(kThursday, 16, 20));
        auto rows = m_report.get_attendance_cycles(kMonday, domain::add_days(kMonday, 6), employee);
        EXPECT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            EXPECT_EQ(row.overtime_minutes, 60);
            EXPECT_EQ(row.weekly_overtime_minutes, 0);
        }
        return rows;
    }

    /// A valued row of 500 minutes from 08:00, as the report would give it before compensation.
    AttendanceCycleRow row(std::int64_t employee,
                           const LocalDate& day,
                           int cycle,
                           std::int64_t overtime,
                           std::int64_t weekly_overtime,
                           const std::string& schedule = {})
    {
        AttendanceCycleRow out;
        out.employee_id = employee;
        out.employee_name = "Libre";
        out.work_date = day;
        out.cycle = cycle;
        out.schedule_name = schedule;
        out.status = "COMPLETE";
        out.worked_minutes = 500;
        // Cycle 1 starts at 08:00 and ends at 16:20; cycle 2 starts at 18:00, so two cycles of one
        // day never overlap. The formula gives an hour within the day only for cycles 1 and 2.
        const auto start = at(day, 8 + 10 * (cycle - 1));
        out.segments.push_back(domain::CycleSegment{start, domain::add_seconds(start, 500 * 60), 500});
        out.overtime_minutes = overtime;
        out.weekly_overtime_minutes = weekly_overtime;
        // The breakdown comes last because it works on the row as it stands: segments and both
        // overtime figures must already be set.
        m_report.apply_surcharge_breakdown(out, day);
        return out;
    }
};

TEST_F(CompensationModesTest, AutomaticModeCompensatesEveryReducibleMinuteAndRevaluesTheRows)
{
    const std::int64_t employee = add_employee("Libre", "L1");
    const auto rows = week_of_overtime(employee);
    const auto before = as_json(rows);

    const auto profiles = m_report.get_compensation_adjustment_profiles(rows);
    ASSERT_EQ(profiles.size(), 1u);
    const CompensationAdjustmentProfile& profile = profiles.at(employee);
    // Without claims neither manual mode is offered, and the recommendation stays at "none" even
    // though "auto" could remove the 120 minutes (60 on each day, with no weekly overtime to
    // keep).
    EXPECT_EQ(profile.available_modes, (std::vector<std::string>{"none", "auto"}));
    EXPECT_EQ(profile.available_mode_labels,
              (std::vector<std::string>{"No ajustar horas no trabajadas", "Completamente automatico"}));
    EXPECT_EQ(profile.recommended_mode, "none");
    EXPECT_EQ(profile.reducible_minutes, 120);
    EXPECT_FALSE(profile.has_manual_claims);

    // The spaces and capitals check that a mode is trimmed and lowered before it is matched.
    const auto adjusted = m_report.apply_compensation_adjustment_modes(rows, {{employee, " AUTO "}});
    ASSERT_EQ(adjusted.size(), 2u);
    for (std::size_t i = 0; i < adjusted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(adjusted[i].work_date, rows[i].work_date) << "same order as given";
        EXPECT_EQ(adjusted[i].overtime_minutes, 0);
        EXPECT_EQ(adjusted[i].overtime_display, "0h 00m (0 min)");
        EXPECT_EQ(adjusted[i].negotiation_comment,
                  "Asistencia mensual (Automatico): compenso 1h 00m (60 min) de horas extra.");
        // These counts belong to the valuation, not to the row's own overtime field, so they drop
        // to 0 only if the row is valued again after the reduction.
        EXPECT_EQ(adjusted[i].valuation.counts.overtime_total(), 0);
        EXPECT_EQ(rows[i].valuation.counts.overtime_total(), 60);
        EXPECT_LT(adjusted[i].valuation.total_surcharge_value, rows[i].valuation.total_surcharge_value);
    }
    EXPECT_EQ(as_json(rows), before) << "the given rows never change";

    // Without a mode nothing moves; the same comment applied again stays once.
    const auto untouched = m_report.apply_compensation_adjustment_modes(rows);
    EXPECT_EQ(as_json(untouched), before);
    // Row 0 gets its 60 minutes back but keeps the comment of the first pass. The second pass
    // therefore compensates the same amount and forms the same sentence, which must not be
    // appended a second time.
    auto again = adjusted;
    again[0].overtime_minutes = 60;
    again[0].weekly_overtime_minutes = 0;
    const auto twice = m_report.apply_compensation_adjustment_modes(again, {{employee, "auto"}});
    EXPECT_EQ(twice[0].negotiation_comment, adjusted[0].negotiation_comment);
}

TEST_F(CompensationModesTest, ClaimsDecideTheManualModes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<LocalDate, std::int64_t>> claims;
        std::vector<std::string> modes;
        std::string recommended;
        std::int64_t accepted_claims;
    };
    // Each claim counts up to its own day's overtime, and the sum is set against the 120 reducible
    // minutes: 0 offers no manual mode, 1 to 119 offers "semi_auto", and 120 offers "manual" in
    // its place. Claims of 90 on Monday and 60 on Thursday count as 60 + 60 = 120, hence "manual".
    const Case cases[] = {
        {"30 minutes on Monday", {{kMonday, 30}}, {"none", "auto", "semi_auto"}, "semi_auto", 30},
        {"90 minutes in all", {{kMonday, 60}, {kThursday, 30}}, {"none", "auto", "semi_auto"}, "semi_auto", 90},
        {"every reducible minute", {{kMonday, 60}, {kThursday, 60}}, {"none", "auto", "manual"}, "manual", 120},
        {"a claim counts up to the day's overtime",
         {{kMonday, 90}, {kThursday, 60}},
         {"none", "auto", "manual"},
         "manual",
         120},
        {"a day without overtime counts nothing", {{kTuesday, 45}}, {"none", "auto"}, "none", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so each takes an employee of its own; otherwise shifts and
        // claims of earlier cases would add to its totals.
        const std::int64_t employee = add_employee(c.name, c.name);
        const auto rows = week_of_overtime(employee);
        for (const auto& [day, minutes] : c.claims) {
            claim(employee, day, minutes);
        }
        // The profile is copied, so it does not depend on how long the map returned by the call
        // lives.
        const CompensationAdjustmentProfile profile = m_report.get_compensation_adjustment_profiles(rows).at(employee);
        EXPECT_EQ(profile.available_modes, c.modes);
        EXPECT_EQ(profile.recommended_mode, c.recommended);
        EXPECT_EQ(profile.manual_status, c.recommended);
        EXPECT_EQ(profile.manual_claim_minutes, c.accepted_claims);
        EXPECT_EQ(profile.has_manual_claims, c.accepted_claims > 0);
        EXPECT_EQ(profile.available_mode_labels.size(), c.modes.size());
    }
}

TEST_F(CompensationModesTest, SemiAutomaticTakesTheClaimsFirstThenTheLatestOvertime)
{
    const std::int64_t employee = add_employee("Libre", "L1");
    const auto rows = week_of_overtime(employee);
    claim(employee, kMonday, 30);
    // The claim takes 30 minutes from Monday; the automatic part then takes Thursday's 60 and
    // Monday's other 30. Monday's comment reports the sum, 60, and not two separate reductions.
    const auto adjusted = m_report.apply_compensation_adjustment_modes(rows, {{employee, "semi_auto"}});
    ASSERT_EQ(adjusted.size(), 2u);
    for (const auto& adjusted_row : adjusted) {
        EXPECT_EQ(adjusted_row.overtime_minutes, 0);
        EXPECT_EQ(adjusted_row.negotiation_comment,
                  "Asistencia mensual (Semi manual / auto): compenso 1h 00m (60 min) de horas extra.");
    }
    // "manual" compensates only the claimed 30 minutes.
    const auto manual = m_report.apply_compensation_adjustment_modes(rows, {{employee, "manual"}});
    EXPECT_EQ(manual[0].work_date, kThursday);
    EXPECT_EQ(manual[0].overtime_minutes, 60);
    EXPECT_EQ(manual[1].overtime_minutes, 30);
    EXPECT_EQ(manual[1].negotiation_comment, "Asistencia mensual (Manual): compenso 0h 30m (30 min) de horas extra.");
}

// In these cases, what can be removed is the daily overtime of the rows without a schedule less
// their weekly overtime. The weekly total is kept and laid again over the rows that still have
// daily overtime, which is why a row's weekly figure can rise.
TEST_F(CompensationModesTest, ReductionOrderWeeklyRedistributionAndFixedSchedules)
{
    struct Given
    {
        LocalDate day;
        int cycle;
        std::int64_t overtime;
        std::int64_t weekly;
        const char* schedule;
    };
    struct Expected
    {
        std::int64_t overtime;
        std::int64_t weekly;
        std::string comment;
    };
    // The expected entries stand in the order of the given rows, because the results are compared
    // by index.
    struct Case
    {
        const char* name;
        std::vector<Given> rows;
        std::vector<std::pair<LocalDate, std::int64_t>> claims;
        const char* mode;
        std::vector<Expected> expected;
    };
    const std::string reduced_30 = "compenso 0h 30m (30 min) de horas extra.";
    const std::string reduced_60 = "compenso 1h 00m (60 min) de horas extra.";
    // First case: 120 daily less 30 weekly leaves 90 to remove. Thursday gives 60 and Monday 30,
    // and the 30 weekly minutes move to Monday. Third case: 120 less 60 leaves 60; the claim takes
    // 30 from Monday, the rest comes from Thursday, and the weekly 60 splits into 30 and 30. A row
    // that only receives weekly minutes gets the "redistribuyo" comment; one that was also reduced
    // mentions just the reduction.
    const Case cases[] = {
        {"automatic takes the latest day first",
         {{kMonday, 1, 60, 0, ""}, {kThursday, 1, 60, 30, ""}},
         {},
         "auto",
         {{30, 30, "Asistencia mensual (Automatico): " + reduced_30},
          {0, 0, "Asistencia mensual (Automatico): " + reduced_60}}},
        {"within a day the highest cycle first",
         {{kMonday, 2, 30, 0, ""}, {kMonday, 1, 30, 30, ""}},
         {},
         "auto",
         {{0, 0, "Asistencia mensual (Automatico): " + reduced_30}, {30, 30, ""}}},
        {"semi-automatic removes the claim before the latest day",
         {{kThursday, 1, 60, 60, ""}, {kMonday, 1, 60, 0, ""}},
         {{kMonday, 30}},
         "semi_auto",
         {{30, 30, "Asistencia mensual (Semi manual / auto): " + reduced_30},
          {30, 30, "Asistencia mensual (Semi manual / auto): " + reduced_30}}},
        {"automatic alone on the same week",
         {{kThursday, 1, 60, 60, ""}, {kMonday, 1, 60, 0, ""}},
         {{kMonday, 30}},
         "auto",
         {{0, 0, "Asistencia mensual (Automatico): " + reduced_60},
          {60, 60, "Asistencia mensual (Automatico): redistribuyo el extra semanal a 1h 00m (60 min)."}}},
        {"fixed-schedule rows keep their overtime",
         {{kMonday, 1, 60, 0, "Oficina"}, {kThursday, 1, 60, 0, ""}},
         {},
         "auto",
         {{60, 0, ""}, {0, 0, "Asistencia mensual (Automatico): " + reduced_60}}},
        {"weekly equal to daily leaves nothing to reduce", {{kMonday, 1, 60, 60, ""}}, {}, "auto", {{60, 60, ""}}},
        {"an unknown mode changes nothing", {{kMonday, 1, 60, 0, ""}}, {}, "mensual", {{60, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t employee = add_employee(c.name, c.name);
        std::vector<AttendanceCycleRow> rows;
        for (const auto& given : c.rows) {
            rows.push_back(row(employee, given.day, given.cycle, given.overtime, given.weekly, given.schedule));
        }
        for (const auto& [day, minutes] : c.claims) {
            claim(employee, day, minutes);
        }
        const auto adjusted = m_report.apply_compensation_adjustment_modes(rows, {{employee, c.mode}});
        // A fatal check, since the loop below indexes the expected entries by the size of the
        // result.
        ASSERT_EQ(adjusted.size(), c.expected.size());
        for (std::size_t i = 0; i < adjusted.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(adjusted[i].work_date, rows[i].work_date);
            EXPECT_EQ(adjusted[i].cycle, rows[i].cycle);
            EXPECT_EQ(adjusted[i].overtime_minutes, c.expected[i].overtime);
            EXPECT_EQ(adjusted[i].weekly_overtime_minutes, c.expected[i].weekly);
            EXPECT_EQ(adjusted[i].negotiation_comment, c.expected[i].comment);
            // Daily and weekly overtime overlap, so the valuation counts the larger of the two and
            // not their sum: 30 and 30 give 30 minutes.
            EXPECT_EQ(adjusted[i].valuation.counts.overtime_total(),
                      std::max(c.expected[i].overtime, c.expected[i].weekly));
        }
    }
}

// The short label is the one quoted in brackets in the negotiation comments. Spaces and case are
// ignored, and an empty or unknown mode reads as "none".
TEST(CompensationModeLabelsTest, LabelsOfTheFourModes)
{
    struct Case
    {
        const char* mode;
        const char* label;
        const char* ui_label;
    };
    const Case cases[] = {
        {"none", "No ajustar horas no trabajadas", "No ajustar"},
        {" Semi_Auto ", "Semi ajuste manual / automatico", "Semi manual / auto"},
        {"manual", "Completamente manual", "Manual"},
        {"auto", "Completamente automatico", "Automatico"},
        {"", "No ajustar horas no trabajadas", "No ajustar"},
        {"otro", "No ajustar horas no trabajadas", "No ajustar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(adjustment_mode_label(c.mode), c.label);
        EXPECT_EQ(adjustment_mode_ui_label(c.mode), c.ui_label);
    }
}

} // namespace
} // namespace velmora::application
