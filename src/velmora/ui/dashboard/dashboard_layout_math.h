#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace velmora::ui::dashboard_layout {

// The dashboard's sizing rules as plain arithmetic, so they can be checked without laying out widgets. Sizes are
// whole pixels; "int(x)" truncates.

/// Rounded to the nearest whole number (halves to even) and clamped to 80..170; a value that is not a number is 100.
int normalize_zoom(double zoom_percent);
/// base × (1 + max(0, (zoom − 100) / 100) × growth), rounded halves to even, at least `floor`.
int scale_for_zoom(int base, double growth, int floor, int zoom);

/// The KPI grid's column count for an available width.
int metric_grid_columns(int available_width, int zoom, bool premium, bool tight, int horizontal_spacing);

struct GridCell
{
    int row = 0;
    int column = 0;
    int column_span = 1;

    bool operator==(const GridCell&) const = default;
};
/// Where the five KPI cards go for a column count: fuller rows first, wider cards first within a row.
std::vector<GridCell> metric_card_cells(int columns, int cards = 5);

/// (minimum, maximum) width of the markings card in a bottom splitter of `total_width`.
std::pair<int, int> markings_panel_width_bounds(int total_width, int zoom, bool tight);
int preferred_markings_panel_width(int total_width, int content_hint, int zoom, bool tight);

/// The dismissed tray's height for its rows and its list's size hint.
int dismissed_panel_target_height(int dismissed_rows, int list_hint);

struct ContentFitInput
{
    int total = 0;
    int minimum_alerts = 0;
    int collapsed_minimum = 0;
    int minimum_bottom = 0;
    int desired_bottom = 0;
    bool body_collapsed = false;
    int active_alerts = 0;
    int dismissed_alerts = 0;
    bool show_dismissed = false;
    bool tight = false;
};
/// (alerts, bottom) heights of the content splitter; nothing when the splitter is too low to fit anything.
std::optional<std::pair<int, int>> fit_content_splitter(const ContentFitInput& input);

} // namespace velmora::ui::dashboard_layout
