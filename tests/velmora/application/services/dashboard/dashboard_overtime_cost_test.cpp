/*
 * Checks how overtime minutes turn into money: the hourly base, the quick estimate at the daytime
 * rate, and the breakdown into rows by kind of overtime. The first tests run the estimator on real
 * settings and reports, so a stored wage and shift feed the result. When the day has a worked
 * shift, its overtime rows are scaled to the requested minutes; when it has none, a single row at
 * the day's rate takes their place. The last test exercises the scaling function alone, without a
 * database.
 */
#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dashboard_fixture.h"

namespace velmora::application {
namespace {

using domain::LocalDate;
using DashboardOvertimeCostTest = DashboardTest;

// A monthly wage of 21,000 over 42 h x 5 gives an hourly base of 100.
TEST_F(DashboardOvertimeCostTest, EstimatesAtTheDayOvertimeRate)
{
    const std::int64_t employee = add_employee("Base Cien");
    set_wage(employee, 21000.0);
    const OvertimeCostEstimator costs(m_settings, &m_report);

    EXPECT_DOUBLE_EQ(costs.hourly_base_value({2026, 8, 4}, employee), 100.0);
    // One hour at base 100 plus 25 % is 125. Zero minutes, below, give a default-constructed
    // estimate with no label or amount to show.
    EXPECT_EQ(costs.estimate_overtime_cost({2026, 8, 4}, 60, employee),
              (OvertimeCostEstimate{125.0, "$125.00", "Extra diurna 25.00%"}));
    EXPECT_EQ(costs.estimate_overtime_cost({2026, 8, 4}, 0, employee), OvertimeCostEstimate{});
}

TEST_F(DashboardOvertimeCostTest, BreakdownScalesTheCyclesAndValuesBasePlusSurcharge)
{
    // Planned 10:00-18:10, worked to 19:10: 50 minutes of day and 10 of night overtime (night starts at 19:00).
    m_clock->set_local(at({2026, 8, 6}, 10));
    const std::int64_t employee = add_employee("Dia y Noche");
    set_wage(employee, 21000.0);
    const LocalDate wednesday{2026, 8, 5};
    work(employee, wednesday, at(wednesday, 10), at(wednesday, 19, 10), add_schedule("Tarde", 10, 18, 10));
    const OvertimeCostEstimator costs(m_settings, &m_report);

    // The shift holds 60 overtime minutes but 30 are asked for, so both rows are halved: 50 to 25
    // and 10 to 5. The rest day passed is 6, Sunday, so Wednesday is priced as an ordinary day.
    const OvertimeBreakdown breakdown = costs.build_daily_overtime_breakdown(
        employee, wednesday, 6, 30, 100.0, domain::make_date_time(2026, 8, 5, 23, 59, 59, 999999));

    ASSERT_EQ(breakdown.rows.size(), 2u);
    EXPECT_EQ(breakdown.rows[0].code, "OVERTIME_DAY_SURCHARGE");
    EXPECT_EQ(breakdown.rows[0].minutes, 25);
    // The exact amount is 52.0833..., while a stored value may be rounded to cents, hence the
    // tolerance of about one cent.
    EXPECT_NEAR(breakdown.rows[0].value, 25 / 60.0 * 100 * 1.25, 0.011);
    EXPECT_EQ(breakdown.rows[1].code, "OVERTIME_NIGHT_SURCHARGE");
    EXPECT_EQ(breakdown.rows[1].minutes, 5);
    EXPECT_NEAR(breakdown.rows[1].value, 5 / 60.0 * 100 * 1.75, 0.011);
    EXPECT_NEAR(breakdown.total_value, breakdown.rows[0].value + breakdown.rows[1].value, 0.001);
    EXPECT_EQ(to_json(breakdown.rows[0])["rate_display"], "25.00%");
}

TEST_F(DashboardOvertimeCostTest, WithoutCyclesOneRowAtTheRateOfTheDay)
{
    struct Case
    {
        const char* name;
        bool use_sunday_rates;
        const char* code;
        const char* label;
    };
    // Tuesday is weekday 1, the same number the call passes as rest day. That is why the label
    // speaks of a rest day even with Sunday rates off, when the rate stays at 25 %.
    const Case cases[] = {
        {"Sunday rates off", false, "OT_DAY", "Extra diurna (dia de descanso)"},
        {"Sunday rates on", true, "OT_SUNDAY_DAY", "Extra dominical/festiva diurna"},
    };
    const LocalDate tuesday{2026, 8, 4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.set_bool("use_sunday_rates", c.use_sunday_rates, std::nullopt);
        const OvertimeCostEstimator costs(m_settings, &m_report);

        const OvertimeBreakdown breakdown =
            costs.build_daily_overtime_breakdown(add_employee(c.name), tuesday, 1, 60, 100.0, std::nullopt);

        ASSERT_EQ(breakdown.rows.size(), 1u);
        EXPECT_EQ(breakdown.rows[0].code, c.code);
        EXPECT_EQ(breakdown.rows[0].label, c.label);
        EXPECT_EQ(breakdown.rows[0].minutes, 60);
        const double rate = c.use_sunday_rates ? m_settings.get_effective_sunday_rates(tuesday).overtime_day : 0.25;
        EXPECT_DOUBLE_EQ(breakdown.total_value, domain::round_half_even(100.0 * (1.0 + rate), 2));
    }
}

TEST(DashboardBreakdownScalingTest, RescalesToTheExtraMinutes)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> minutes;
        std::int64_t extra;
        std::vector<std::int64_t> expected;
    };
    // Each row is scaled and rounded, then the first largest row absorbs the difference. From {1,
    // 1, 1} to 2, each 0.67 rounds to 1, one too many, so the first drops to 0. To 4, each 1.33
    // rounds to 1, one too few, so the first becomes 2. {10, 30} to 41 gives 10.25 and 30.75,
    // which round to 10 and 31 and already add up. A target of zero leaves the rows unchanged.
    const Case cases[] = {
        {"halved", {50, 10}, 30, {25, 5}},
        {"rounding surplus taken from the first largest row", {1, 1, 1}, 2, {0, 1, 1}},
        {"rounding shortfall given to the first largest row", {1, 1, 1}, 4, {2, 1, 1}},
        {"no rounding left over", {10, 30}, 41, {10, 31}},
        {"no extra minutes", {50, 10}, 0, {50, 10}},
        {"already equal", {50, 10}, 60, {50, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OvertimeBreakdownRow> rows;
        for (const std::int64_t minutes : c.minutes) {
            rows.push_back({"X", "x", minutes, 0.25, static_cast<double>(minutes)});
        }
        // The rows are changed in place, and their order is kept, so the expected minutes can be
        // compared by position.
        scale_breakdown_rows(rows, c.extra);
        std::vector<std::int64_t> scaled;
        for (const auto& row : rows) {
            scaled.push_back(row.minutes);
        }
        EXPECT_EQ(scaled, c.expected);
    }
}

} // namespace
} // namespace velmora::application
