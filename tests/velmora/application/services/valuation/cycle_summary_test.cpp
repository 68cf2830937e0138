/*
 * Checks how attendance rows become one summary row per employee. Markings made through the
 * fixture reach the report service, which returns valued cycle rows, and the summary adds these
 * up. Expected figures are therefore either known amounts or sums taken again over the same rows.
 * Asking for the summary of a range has to give the same result as summarizing the rows of that
 * range.
 */
#include "velmora/application/services/valuation/cycle_summary.h"

#include "report_outputs_fixture.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using domain::SurchargeConcept;
using test::at;

class CycleSummaryTest : public test::ReportOutputsFixture
{
};

TEST_F(CycleSummaryTest, AddsEachEmployeesRowsAndSortsByNameIgnoringCase)
{
    // Two evenings of 20:00 to 22:00 while night started at 21:00: 2785.53 of night surcharge each.
    const std::int64_t bruno = add_employee("Bruno", "B1");
    const std::int64_t ana = add_employee("ana", "A1");
    work(ana, at({2025, 8, 4}, 20), at({2025, 8, 4}, 22));
    work(ana, at({2025, 8, 5}, 20), at({2025, 8, 5}, 22));
    // One closed and one open cycle on the same day: one provisional row.
    work(bruno, at({2025, 8, 4}, 8), at({2025, 8, 4}, 10));
    // A check-in with no check-out keeps this cycle open, which makes its row provisional.
    mark(bruno, at({2025, 8, 4}, 12), domain::EventType::CHECK_IN);

    const auto rows = m_report.get_attendance_cycles({2025, 8, 4}, {2025, 8, 5});
    ASSERT_EQ(rows.size(), 4u);
    const auto summary = ReportService::summarize_attendance_cycles(rows);
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].employee_name, "ana") << "a small a sorts before a capital B";
    EXPECT_EQ(summary[1].employee_name, "Bruno");

    const AttendanceCycleSummaryRow& first = summary[0];
    EXPECT_EQ(first.employee_id, ana);
    EXPECT_EQ(first.employee_code, "A1");
    EXPECT_EQ(first.cycles_count, 2);
    EXPECT_EQ(first.provisional_cycles_count, 0);
    EXPECT_EQ(first.worked_minutes, 240);
    // Each evening has 60 minutes after 21:00, so the two give 2 x 2785.53 = 5571.06 and 120 night
    // minutes.
    EXPECT_DOUBLE_EQ(first.value_of(SurchargeConcept::NIGHT), 5571.06);
    EXPECT_EQ(first.minutes_of(SurchargeConcept::NIGHT), 120);
    double row_totals = 0.0;
    double row_estimates = 0.0;
    // Adds the same rows independently, so the totals are tied to what was read and not to fixed
    // amounts.
    for (const auto& row : rows) {
        if (row.employee_id == ana) {
            row_totals += row.valuation.total_surcharge_value;
            row_estimates += row.valuation.estimated_compensation_value;
        }
    }
    EXPECT_DOUBLE_EQ(first.total_surcharge_value, row_totals);
    EXPECT_DOUBLE_EQ(first.estimated_compensation_value, row_estimates);
    double concepts = 0.0;
    for (const double value : first.concept_values) {
        concepts += value;
    }
    // The concept values are summed separately from the total, so a difference of up to two cents
    // is accepted.
    EXPECT_NEAR(concepts, first.total_surcharge_value, 0.02);

    const domain::Json json = to_json(first);
    EXPECT_EQ(json["night_surcharge_value"], 5571.06);
    EXPECT_EQ(json["night_surcharge_display"], "$5,571.06");
    EXPECT_EQ(json["night_surcharge_minutes_display"], "2h 00m (120 min)");
    EXPECT_EQ(json["worked_display"], "4h 00m (240 min)");

    const AttendanceCycleSummaryRow& second = summary[1];
    EXPECT_EQ(second.cycles_count, 2);
    EXPECT_EQ(second.provisional_cycles_count, 1) << "rows are counted, not days";
    EXPECT_GT(second.provisional_compensation_value, 0.0);
    // The estimate is split between the confirmed and the provisional part, so together they must
    // give back the whole.
    EXPECT_DOUBLE_EQ(second.confirmed_compensation_value + second.provisional_compensation_value,
                     second.estimated_compensation_value);
}

TEST_F(CycleSummaryTest, NoRowsGiveNoSummaryAndTheRangeSummaryMatchesTheRows)
{
    EXPECT_TRUE(ReportService::summarize_attendance_cycles({}).empty());
    EXPECT_TRUE(m_report.get_attendance_cycle_summary({2025, 8, 4}, {2025, 8, 10}).empty());

    const std::int64_t ana = add_employee("Ana", "A1");
    work(ana, at({2025, 8, 4}, 20), at({2025, 8, 4}, 22));
    const auto from_rows =
        ReportService::summarize_attendance_cycles(m_report.get_attendance_cycles({2025, 8, 4}, {2025, 8, 10}));
    EXPECT_EQ(m_report.get_attendance_cycle_summary({2025, 8, 4}, {2025, 8, 10}), from_rows);
    // The evening of 4 August lies between these dates, so the empty result comes from the
    // inverted bounds: they are neither swapped nor rejected.
    EXPECT_EQ(m_report.get_attendance_cycle_summary({2025, 8, 10}, {2025, 8, 4}).size(), 0u);
}

} // namespace
} // namespace velmora::application
