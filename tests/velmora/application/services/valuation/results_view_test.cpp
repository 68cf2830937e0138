#include "velmora/application/services/valuation/results_view.h"

#include "report_outputs_fixture.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using test::at;

// A schedule-free week: 500 minutes on Monday and Thursday give 60 minutes of daily overtime each, no weekly one.
constexpr LocalDate kMonday{2026, 3, 2};
constexpr LocalDate kThursday{2026, 3, 5};

class ResultsViewTest : public test::ReportOutputsFixture
{
protected:
    std::vector<AttendanceCycleRow> load(std::int64_t employee)
    {
        return m_report.get_attendance_cycles(kMonday, domain::add_days(kMonday, 6), employee);
    }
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
    const Case cases[] = {
        {"nothing chosen", {}, "none"},
        {"an offered mode in any case", {{ana, " AUTO "}}, "auto"},
        {"a mode no longer offered", {{ana, "manual"}}, "none"},
        {"an employee no longer listed is forgotten", {{ana, "auto"}, {999, "auto"}}, "auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultsView view = build_results_view(m_report, load(ana), c.chosen);
        EXPECT_EQ(view.modes, (CompensationModes{{ana, c.expected}}));
        EXPECT_EQ(view.profiles.at(ana).available_modes, (std::vector<std::string>{"none", "auto"}));
        ASSERT_EQ(view.adjusted.size(), view.loaded.size());
        ASSERT_EQ(view.summary.size(), 1u);
        EXPECT_EQ(view.summary[0].employee_name, "Ana");
    }
}

TEST_F(ResultsViewTest, ChangingAModeRevaluesTheAdjustedRowsAndTheSummaryOnly)
{
    const std::int64_t ana = add_employee("Ana", "E-7");
    work(ana, at(kMonday, 8), at(kMonday, 16, 20));
    work(ana, at(kThursday, 8), at(kThursday, 16, 20));
    const ResultsView plain = build_results_view(m_report, load(ana), {});
    EXPECT_EQ(plain.summary[0].overtime_minutes, 120);

    const ResultsView automatic = with_adjustment_mode(m_report, plain, ana, "Auto");
    EXPECT_EQ(automatic.modes.at(ana), "auto");
    EXPECT_EQ(automatic.loaded[0].overtime_minutes, 60);
    EXPECT_LT(automatic.summary[0].overtime_minutes, plain.summary[0].overtime_minutes);
    EXPECT_EQ(automatic.summary, ReportService::summarize_attendance_cycles(automatic.adjusted));

    const ResultsView refused = with_adjustment_mode(m_report, automatic, ana, "semi_auto");
    EXPECT_EQ(refused.modes.at(ana), "none");
    EXPECT_EQ(refused.summary, plain.summary);
}

TEST(ResultsViewModesTest, EmptyModeListsGetTheDefaultsAndAMissingNoneFallsToTheFirst)
{
    std::map<std::int64_t, CompensationAdjustmentProfile> profiles;
    profiles[1].available_modes = {};
    profiles[2].available_modes = {" MANUAL", "auto"};
    const CompensationModes modes = reconcile_adjustment_modes(profiles, {{1, "semi_auto"}, {2, "none"}});
    EXPECT_EQ(profiles[1].available_modes, (std::vector<std::string>{"none", "auto"}));
    EXPECT_EQ(modes, (CompensationModes{{1, "none"}, {2, "manual"}}));
}

} // namespace
} // namespace velmora::application
