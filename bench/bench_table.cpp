/*
 * Collects result rows, prints each one as it arrives and renders them together as a Markdown
 * table, with helpers that turn figures into its short cell texts.
 */
#include "bench_table.h"

#include <cstdio>
#include <iostream>

namespace velmora::bench {

void BenchTable::add(BenchRow row)
{
    // std::endl flushes, so a long run shows its progress and a later failure does not lose the
    // rows already measured.
    std::cout << "| " << row.name << " | " << row.product << " | " << row.bare << " | " << row.ratio << " | "
              << row.note << " |" << std::endl;
    m_rows.push_back(std::move(row));
}

std::string BenchTable::markdown() const
{
    std::string text = "| Benchmark | Product | Bare baseline | Product time / bare time | Notes |\n"
                       "|---|---|---|---|---|\n";
    for (const auto& row : m_rows) {
        text +=
            "| " + row.name + " | " + row.product + " | " + row.bare + " | " + row.ratio + " | " + row.note + " |\n";
    }
    return text;
}

std::string format_rate(double per_second, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s/s", per_second, unit);
    return text;
}

std::string format_seconds(double seconds)
{
    char text[64];
    // 0.25 becomes "250.0 ms" and 1.5 becomes "1.50 s".
    if (seconds < 1.0) {
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
    } else {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    }
    return text;
}

std::string format_times(double product_seconds, double bare_seconds)
{
    if (bare_seconds <= 0.0 || product_seconds <= 0.0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", product_seconds / bare_seconds);
    return text;
}

// Takes rates, where higher is faster, so they are inverted first: 50/s against a bare 200/s gives
// 0.02 s over 0.005 s, "4.00x". The zero check must precede the divisions.
std::string format_ratio(double product, double bare)
{
    if (bare <= 0.0 || product <= 0.0) {
        return "-";
    }
    // Rates: the bare rate over the product's is the product's time over the bare time.
    return format_times(1.0 / product, 1.0 / bare);
}

} // namespace velmora::bench
