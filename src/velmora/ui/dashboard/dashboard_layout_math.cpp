/*
 * Turns pixel room, zoom and alert counts into column counts, grid cells, card widths and splitter
 * heights. The functions keep no state and touch no widget, so a result depends on the arguments
 * alone. The column count from `metric_grid_columns` is meant to be passed on to
 * `metric_card_cells`, and `preferred_markings_panel_width` bends its wish to
 * `markings_panel_width_bounds`. Where limits conflict, the minimum wins over the share of the
 * total.
 */
#include "velmora/ui/dashboard/dashboard_layout_math.h"

#include <algorithm>
#include <cmath>

namespace velmora::ui::dashboard_layout {

int normalize_zoom(double zoom_percent)
{
    if (!std::isfinite(zoom_percent)) {
        return 100;
    }
    // The wide clamp comes before the cast because converting a double outside int's range is
    // undefined. Halves go to the even neighbour: 112.5 gives 112 and 113.5 gives 114.
    const double rounded = std::nearbyint(std::clamp(zoom_percent, -1.0e6, 1.0e6));
    return std::clamp(static_cast<int>(rounded), 80, 170);
}

int scale_for_zoom(int base, double growth, int floor, int zoom)
{
    // A zoom below 100 counts as 100, so nothing shrinks under its base: base 100 with growth 0.5
    // gives 120 at zoom 140 and 100 at zoom 80.
    const double factor = 1.0 + std::max(0.0, (zoom - 100) / 100.0) * growth;
    return std::max(floor, static_cast<int>(std::nearbyint(base * factor)));
}

int metric_grid_columns(int available_width, int zoom, bool premium, bool tight, int horizontal_spacing)
{
    const int usable = std::max(available_width - 36, 300);
    const int gain = std::max(0, zoom - 100);
    int base = 0;
    if (tight) {
        base = premium ? 158 + static_cast<int>(gain * 0.2) : 168 + static_cast<int>(gain * 0.24);
    } else {
        base = premium ? 176 + static_cast<int>(gain * 0.34) : 188 + static_cast<int>(gain * 0.42);
    }
    int columns = std::clamp(usable / base, 1, 5);
    // Premium cards may be narrower than `base` if that gains a column. At width 900, zoom 100 and
    // spacing 12, 864 / 176 gives 4, but five cards of (864 - 48) / 5 = 163 pixels still reach
    // 154, so the result is 5.
    if (premium) {
        for (int candidate = 5; candidate > columns; --candidate) {
            const int width = (usable - horizontal_spacing * (candidate - 1)) / candidate;
            if (width >= 154) {
                columns = candidate;
                break;
            }
        }
    }
    if (zoom >= 160) {
        columns = std::min(columns, 3);
    } else if (zoom >= 145 || tight) {
        columns = std::min(columns, 4);
    }
    return columns;
}

std::vector<GridCell> metric_card_cells(int columns, int cards)
{
    columns = std::max(columns, 1);
    // Rounding the rows up keeps each row between one card and `columns` cards, so the divisions
    // below have no zero divisor and no span is 0. Five cards in 4 columns give spans 2, 1, 1 and
    // then 2, 2.
    const int rows = (cards + columns - 1) / columns;
    std::vector<GridCell> cells;
    for (int row = 0; row < rows; ++row) {
        const int in_row = cards / rows + (row < cards % rows ? 1 : 0);
        int column = 0;
        for (int i = 0; i < in_row; ++i) {
            const int span = columns / in_row + (i < columns % in_row ? 1 : 0);
            cells.push_back({row, column, span});
            column += span;
        }
    }
    return cells;
}

std::pair<int, int> markings_panel_width_bounds(int total_width, int zoom, bool tight)
{
    const int gain = std::max(0, zoom - 100);
    if (tight) {
        const int minimum = std::max(static_cast<int>(total_width * 0.31), 280 + static_cast<int>(gain * 0.6));
        return {minimum, std::max(static_cast<int>(total_width * 0.47), minimum)};
    }
    const int minimum = std::max(static_cast<int>(total_width * 0.4), 340 + static_cast<int>(gain * 1.2));
    // The maximum is lifted to the minimum in a narrow splitter: a total of 500 at zoom 100 gives
    // {340, 340}, not {340, 300}.
    return {minimum, std::max(static_cast<int>(total_width * 0.6), minimum)};
}

int preferred_markings_panel_width(int total_width, int content_hint, int zoom, bool tight)
{
    const double ratio = tight ? 0.34 : 0.38;
    const int cap = static_cast<int>(total_width * (tight ? 0.4 : 0.46));
    int preferred = std::max(static_cast<int>(total_width * ratio), std::min(content_hint, cap));
    if (cap > 0) {
        preferred = std::min(preferred, cap);
    }
    const auto [minimum, maximum] = markings_panel_width_bounds(total_width, zoom, tight);
    // The minimum is applied last and may exceed the cap: a total of 700 at zoom 100 gives 340,
    // although 46 percent is less.
    return std::max(minimum, std::min(preferred, maximum));
}

int dismissed_panel_target_height(int dismissed_rows, int list_hint)
{
    const int visible = std::clamp(dismissed_rows, 1, 4);
    // Two rows cap the list at 208, so a hint of 150 gives 158 + 28 = 186 and a hint of 600 gives
    // 236.
    const int cards_cap = 24 + visible * 92;
    const int body = std::max(std::min(std::max(list_hint + 8, 60), cards_cap), 60);
    return std::max(body + 28, 58);
}

std::optional<std::pair<int, int>> fit_content_splitter(const ContentFitInput& in)
{
    if (in.total <= in.minimum_alerts + in.minimum_bottom) {
        return std::nullopt;
    }
    if (in.body_collapsed) {
        const int alerts =
            std::max(std::min(in.collapsed_minimum + 6, in.total - in.minimum_bottom), in.collapsed_minimum);
        return std::pair{alerts, std::max(in.minimum_bottom, in.total - alerts)};
    }
    const bool no_alerts = in.active_alerts == 0 && in.dismissed_alerts == 0;
    // More than three active alerts count as three plus 22 pixels: five need 24 + 258 + 22 = 304.
    const int active_block =
        in.active_alerts == 0 ? 54 : 24 + 86 * std::min(in.active_alerts, 3) + (in.active_alerts > 3 ? 22 : 0);
    const int tray_block =
        in.show_dismissed && in.dismissed_alerts > 0 ? 58 + 60 * std::min(in.dismissed_alerts, 4) : 0;
    int target = 58 + active_block + tray_block + 16;
    if (no_alerts) {
        target = std::min(std::max(132, in.minimum_alerts), static_cast<int>(in.total * 0.34));
    } else {
        target = std::min(std::max(target, in.minimum_alerts + 18),
                          static_cast<int>(in.total * (in.tight ? 0.6 : 0.68)));
    }
    const int capacity = std::max(in.minimum_bottom, in.total - in.minimum_alerts);
    const int desired_bottom = std::clamp(in.desired_bottom, in.minimum_bottom, capacity);
    if (!no_alerts) {
        // Height the bottom does not ask for goes to the alerts. With a total of 800, two active
        // alerts and a desired bottom of 400, the target rises from 270 to 400; without alerts it
        // stays low and the bottom takes the rest.
        target = std::max(target, in.total - desired_bottom);
    }
    const int alerts = std::clamp(target, in.minimum_alerts, std::max(in.minimum_alerts, in.total - in.minimum_bottom));
    return std::pair{alerts, std::max(in.minimum_bottom, in.total - alerts)};
}

} // namespace velmora::ui::dashboard_layout
