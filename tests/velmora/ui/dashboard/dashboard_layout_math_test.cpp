/*
 * Checks the dashboard's layout arithmetic against worked numbers: plain values go in, and column
 * counts, grid cells, widths and heights come out, so no widget or event loop is needed. The zoom
 * is a percentage passed to the grid and width functions, and the card cells follow from a column
 * count such as the grid function returns. Many cases sit on a limit or a rounding step, so a
 * changed factor or bound in the functions shows up here.
 */
#include "velmora/ui/dashboard/dashboard_layout_math.h"

#include <cmath>

#include <gtest/gtest.h>

namespace velmora::ui::dashboard_layout {
namespace {

TEST(DashboardLayoutMath, ZoomIsRoundedHalvesToEvenAndClamped)
{
    struct Case
    {
        double given;
        int applied;
    };
    // 122.5 goes to the even 122 rather than 123, 79 and 171 are pulled to the ends 80 and 170,
    // and NaN falls back to 100.
    for (const Case c : {Case{79, 80}, Case{171, 170}, Case{124.6, 125}, Case{122.5, 122}, Case{NAN, 100}}) {
        EXPECT_EQ(normalize_zoom(c.given), c.applied) << c.given;
    }
    // The scale table: alerts minimums, bottom minimum and row heights at 125 / 150 / 170.
    EXPECT_EQ(scale_for_zoom(74, 0.2, 74, 125), 78);
    // The factor applies to the zoom above 100: 110 * (1 + 0.22 * 0.7) = 126.94, rounded to 127.
    EXPECT_EQ(scale_for_zoom(110, 0.22, 110, 170), 127);
    EXPECT_EQ(scale_for_zoom(96, 0.45, 96, 150), 118);
    EXPECT_EQ(scale_for_zoom(54, 0.3, 50, 80), 54); // nothing shrinks below 100 %
}

TEST(DashboardLayoutMath, KpiGridColumnsAndSpans)
{
    using Cells = std::vector<GridCell>;
    EXPECT_EQ(metric_grid_columns(1400, 100, false, false, 12), 5);
    // 1000 is tight: 964 / 168 gives 5, capped to 4 → rows of 3 and 2 spanning 2, 1, 1 and 2, 2.
    EXPECT_EQ(metric_grid_columns(1000, 100, false, true, 12), 4);
    // A cell is row, column and span. The spans of a row add up to the column count, here 2 + 1 +
    // 1 and 2 + 2, so no row ends in a gap.
    EXPECT_EQ(metric_card_cells(4), (Cells{{0, 0, 2}, {0, 2, 1}, {0, 3, 1}, {1, 0, 2}, {1, 2, 2}}));
    // Premium: 700 keeps 4 columns (candidate 5 would be 123 px), 600 gives 3 (rows of 3 and 2 spanning 2, 1).
    EXPECT_EQ(metric_grid_columns(700, 100, true, true, 12), 4);
    EXPECT_EQ(metric_grid_columns(600, 100, true, true, 12), 3);
    EXPECT_EQ(metric_card_cells(3), (Cells{{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {1, 0, 2}, {1, 2, 1}}));
    // Zoom 160 on a wide window: at most 3; one column stacks five rows.
    EXPECT_EQ(metric_grid_columns(3000, 160, false, true, 8), 3);
    EXPECT_EQ(metric_card_cells(1).size(), 5u);
    EXPECT_EQ(metric_card_cells(1)[4], (GridCell{4, 0, 1}));
}

TEST(DashboardLayoutMath, MarkingsCardWidth)
{
    struct Case
    {
        int total;
        int zoom;
        bool tight;
        int hint;
        int minimum;
        int maximum;
        int opens_at;
    };
    for (const Case c : {Case{1200, 100, false, 620, 480, 720, 552},
                         Case{1200, 100, false, 450, 480, 720, 480},
                         Case{900, 100, true, 620, 280, 423, 360},
                         Case{1400, 150, true, 620, 434, 658, 560},
                         Case{600, 100, true, 620, 280, 282, 280}}) {
        // The hint is held between the minimum and a share of the total: at 1200 a hint of 620 is
        // cut to 552 (46 %) and one of 450 is raised to 480. In the tight 600 case 40 % would be
        // 240, so the minimum of 280 wins.
        const auto [minimum, maximum] = markings_panel_width_bounds(c.total, c.zoom, c.tight);
        EXPECT_EQ(minimum, c.minimum) << c.total;
        EXPECT_EQ(maximum, c.maximum) << c.total;
        EXPECT_EQ(preferred_markings_panel_width(c.total, c.hint, c.zoom, c.tight), c.opens_at) << c.total;
    }
}

TEST(DashboardLayoutMath, DismissedTrayTargets)
{
    EXPECT_EQ(dismissed_panel_target_height(0, 20), 88);
    // 80 + 36 = 116. The same sum for 20 gives 56, which is raised to 88, and for 2000 it is cut
    // to 420.
    EXPECT_EQ(dismissed_panel_target_height(1, 80), 116);
    EXPECT_EQ(dismissed_panel_target_height(2, 150), 186);
    EXPECT_EQ(dismissed_panel_target_height(6, 2000), 420);
}

TEST(DashboardLayoutMath, ContentSplitterAutoFit)
{
    ContentFitInput base;
    base.total = 720;
    base.minimum_alerts = 110;
    base.collapsed_minimum = 74;
    base.minimum_bottom = 96;
    base.desired_bottom = 400;

    ContentFitInput two = base;
    two.active_alerts = 2;
    // The pair is the alerts height and the bottom height, and it adds up to the total: the bottom
    // gets its desired 400 and the alerts the other 320.
    EXPECT_EQ(fit_content_splitter(two), (std::pair{320, 400}));
    EXPECT_EQ(fit_content_splitter(base), (std::pair{132, 588}));
    ContentFitInput collapsed = base;
    collapsed.body_collapsed = true;
    collapsed.minimum_alerts = 74;
    collapsed.active_alerts = 2;
    EXPECT_EQ(fit_content_splitter(collapsed), (std::pair{80, 640}));
    ContentFitInput crowded = base;
    crowded.active_alerts = 5;
    crowded.dismissed_alerts = 2;
    crowded.show_dismissed = true;
    crowded.desired_bottom = 700;
    EXPECT_EQ(fit_content_splitter(crowded), (std::pair{489, 231}));
    ContentFitInput low = two;
    // 206 is exactly 110 + 96, the two minimums, so there is nothing to share out and no split is
    // returned.
    low.total = 206;
    EXPECT_FALSE(fit_content_splitter(low).has_value());
}

} // namespace
} // namespace velmora::ui::dashboard_layout
