#include "marking_search_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/accounts/auth_service.h"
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

// An operator who registered a few markings: a search that matches their name matches few markings. Made once; a
// run with --reuse finds them on file.
void few_markings_operator(BenchContext& context)
{
    constexpr const char* kUsername = "dukqa";
    auto& auth = context.services.auth;
    std::optional<std::int64_t> user_id;
    for (const auto& user : auth.list_users()) {
        if (user.username == kUsername) {
            user_id = user.id;
        }
    }
    if (!user_id) {
        user_id = auth.create_user(kUsername,
                                   "Operaria Dukqa",
                                   "Medicion-Segura-2026!",
                                   "NO_DEFINIDO",
                                   application::kRoleSupervisor,
                                   std::nullopt,
                                   context.actor)
                      .id;
    }
    // A late cycle on three days after the year, of an employee benchmark (1) leaves alone (it marks the third): the
    // walk cannot know there are no more than these six, wherever they lie. The fourth works days, so the year leaves
    // no cycle of theirs open (a night worker's last one ends after the year, and a new entry would be refused).
    const auto& ids = context.company.employee_ids;
    const std::int64_t employee = ids.size() > 3 ? ids[3] : ids.back();
    for (const int day : {3, 4, 5}) {
        const auto date = domain::add_days(context.company.last_day, day);
        const auto stored = context.services.events.lists().list_employee_events_for_day(employee, date);
        if (std::any_of(stored.begin(), stored.end(), [&](const auto& row) { return row.registered_by == user_id; })) {
            continue;
        }
        for (const auto& [hour, type] :
             {std::pair{21, domain::EventType::CHECK_IN}, std::pair{22, domain::EventType::CHECK_OUT}}) {
            context.services.events.registration().register_manual_event(
                employee, domain::combine(date, {hour, 30, 0, 0}), type, std::nullopt, user_id);
        }
    }
}

} // namespace

void bench_marking_search(BenchContext& context, BenchTable& table)
{
    const auto& lists = context.services.events.lists();
    const std::string code = context.company.employee_ids.size() > 536 ? "B00537" : "B00002";
    few_markings_operator(context);
    const std::vector<Shape> shapes = {
        {"one character", "a"},
        {"one character, not ASCII, no match", "\u20ac"},
        {"two characters, a user's name, few markings", "kq"},
        {"a user's name, few markings", "dukqa"},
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
                lists.list_events_page(1, 50, shape.search, application::MarkingListService::Total::later)
                    .items.size());
        });
        std::int64_t total = 0;
        const double count = median_seconds(context.repetitions, [&] { total = lists.count_events(shape.search); });
        table.add(
            {"(10) Markings search, " + std::string(shape.label) + " (\"" + shape.search + "\"), " + context.label,
             milliseconds(first),
             "-",
             "-",
             "first page of 50 (" + std::to_string(shown) + " rows); then the count of " + std::to_string(total) +
                 " matches in " + milliseconds(count)});
    }
}

} // namespace velmora::bench
