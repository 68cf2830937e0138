#include "velmora/domain/observed_sunday.h"

#include <gtest/gtest.h>

namespace velmora::domain {
namespace {

TEST(ObservedSundayTest, InfersTheRestDayFromTheWorkedWeekdays)
{
    struct Case
    {
        const char* name;
        std::set<int> worked;
        int evaluated_through;
        bool completed;
        std::optional<std::set<int>> excluded;
        int expected;
    };
    const Case cases[] = {
        {"completed, Sunday free", {0, 1, 2, 3, 4, 5}, 6, true, std::nullopt, 6},
        {"completed, every day worked", {0, 1, 2, 3, 4, 5, 6}, 6, true, std::nullopt, 6},
        {"completed, Sunday worked, Wednesday free", {0, 1, 3, 4, 5, 6}, 6, true, std::nullopt, 2},
        {"completed, Tuesday free but excluded, Thursday free", {0, 2, 4, 5, 6}, 6, true, std::set<int>{1}, 3},
        {"completed, Sunday excluded, Monday free", {1, 2, 3, 4, 5}, 6, true, std::set<int>{6}, 0},
        {"completed, nothing free but excluded days", {0, 1, 2, 3, 6}, 6, true, std::set<int>{4, 5}, 6},
        {"completed, empty exclusion set is the same as none", {0, 1, 3, 4, 5, 6}, 6, true, std::set<int>{}, 2},
        {"completed, evaluated weekday does not matter", {0, 1, 3, 4, 5, 6}, 0, true, std::nullopt, 2},
        {"running through Wednesday, Tuesday free", {0, 2}, 2, false, std::nullopt, 1},
        {"running through Wednesday, Monday to Wednesday worked", {0, 1, 2}, 2, false, std::nullopt, 6},
        {"running, a free day after the evaluated one is not a candidate", {0, 1, 2}, 2, false, std::nullopt, 6},
        {"running, excluded Monday", {1}, 3, false, std::set<int>{0}, 2},
        {"running through Sunday with Sunday free", {0, 1, 2, 3, 4, 5}, 6, false, std::nullopt, 6},
        {"out-of-range worked days are ignored", {-1, 7, 12}, 6, true, std::nullopt, 6},
        {"out-of-range worked days do not fill Monday", {-1, 7, 1, 2, 3, 4, 5, 6}, 6, true, std::nullopt, 0},
        {"out-of-range excluded days are ignored", {0, 1, 2, 3, 4, 5, 6}, 6, true, std::set<int>{-7, 99}, 6},
        {"evaluated weekday 9 counts as Sunday", {0, 1, 2, 3, 4, 5}, 9, false, std::nullopt, 6},
        {"evaluated weekday 9 still finds Friday", {0, 1, 2, 3, 5}, 9, false, std::nullopt, 4},
        {"evaluated weekday -1 counts as Monday, Monday free", {1, 2}, -1, false, std::nullopt, 0},
        {"evaluated weekday -1 counts as Monday, Monday worked", {0}, -1, false, std::nullopt, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infer_dynamic_observed_sunday_weekday(c.worked, c.evaluated_through, c.completed, c.excluded),
                  c.expected);
    }
}

} // namespace
} // namespace velmora::domain
