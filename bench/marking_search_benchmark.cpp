#include "marking_search_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "velmora/application/services/markings/event_service.h"

namespace velmora::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The median of up to `repetitions` runs; a run above five seconds is not repeated.
double median_seconds(int repetitions, const std::function<void()>& work)
{
    std::vector<double> values;
    for (int run = 0; run < std::max(1, repetitions); ++run) {
        const auto start = Clock::now();
        work();
        values.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (values.front() > 5.0) {
            break;
        }
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string milliseconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000.0);
    return text;
}

struct Shape
{
    const char* label;
    std::string search;
};

} // namespace

void bench_marking_search(BenchContext& context, BenchTable& table)
{
    const auto& lists = context.services.events.lists();
    const std::string code = context.company.employee_ids.size() > 536 ? "B00537" : "B00002";
    const std::vector<Shape> shapes = {
        {"one character", "a"},
        {"one digit", "7"},
        {"two characters, no match", "ap"},
        {"three characters, every employee", "emp"},
        {"six characters, no match", "apelli"},
        {"accents, every employee", "Sintético"},
        {"a type, half the markings", "check"},
        {"an employee code", code},
        {"a date", domain::format_date(domain::add_days(context.company.first_day, 200))},
        {"no match", "zzqx-sin-coincidencia"},
    };
    for (const Shape& shape : shapes) {
        std::int64_t shown = 0;
        const double first = median_seconds(context.repetitions, [&] {
            shown = static_cast<std::int64_t>(
                lists.list_events_page(1, 50, shape.search, application::MarkingListService::Total::later).items.size());
        });
        std::int64_t total = 0;
        const double count = median_seconds(context.repetitions, [&] { total = lists.count_events(shape.search); });
        table.add({"(10) Markings search, " + std::string(shape.label) + " (\"" + shape.search + "\"), " +
                       context.label,
                   milliseconds(first),
                   "-",
                   "-",
                   "first page of 50 (" + std::to_string(shown) + " rows); then the count of " +
                       std::to_string(total) + " matches in " + milliseconds(count)});
    }
}

} // namespace velmora::bench
