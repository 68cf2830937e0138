#pragma once

#include <string>
#include <vector>

namespace velmora::bench {

/// One line of the results: the product's figure, the bare baseline of the same run and their ratio.
struct BenchRow
{
    std::string name;
    std::string product;
    std::string bare;
    std::string ratio;
    std::string note;
};

class BenchTable
{
public:
    void add(BenchRow row);
    /// Markdown table of every row so far.
    std::string markdown() const;

private:
    std::vector<BenchRow> m_rows;
};

/// A rate or duration in a short, fixed form ("1234.5/s", "12.3 ms").
std::string format_rate(double per_second, const char* unit);
std::string format_seconds(double seconds);
/// How many times the bare program's time the product takes ("12.34x"), from two rates or from two times; "-"
/// when either is zero.
std::string format_ratio(double product, double bare);
std::string format_times(double product_seconds, double bare_seconds);

} // namespace velmora::bench
