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
/// product / bare of two rates, or "-" when the bare rate is zero.
std::string format_ratio(double product, double bare);

} // namespace velmora::bench
