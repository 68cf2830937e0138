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
        int through; // the last evaluated weekday
        bool completed;
        std::optional<std::set<int>> excluded = std::nullopt;
        int rest_day;
    };
    const Case cases[] = {
        {.name = "completed, Sunday free",
         .worked = {0, 1, 2, 3, 4, 5},
         .through = 6,
         .completed = true,
         .rest_day = 6},
        {.name = "completed, every day worked",
         .worked = {0, 1, 2, 3, 4, 5, 6},
         .through = 6,
         .completed = true,
         .rest_day = 6},
        {.name = "completed, Sunday worked, Wednesday free",
         .worked = {0, 1, 3, 4, 5, 6},
         .through = 6,
         .completed = true,
         .rest_day = 2},
        {.name = "completed, Tuesday free but excluded, Thursday free",
         .worked = {0, 2, 4, 5, 6},
         .through = 6,
         .completed = true,
         .excluded = std::set<int>{1},
         .rest_day = 3},
        {.name = "completed, Sunday excluded, Monday free",
         .worked = {1, 2, 3, 4, 5},
         .through = 6,
         .completed = true,
         .excluded = std::set<int>{6},
         .rest_day = 0},
        {.name = "completed, nothing free but excluded days",
         .worked = {0, 1, 2, 3, 6},
         .through = 6,
         .completed = true,
         .excluded = std::set<int>{4, 5},
         .rest_day = 6},
        {.name = "completed, empty exclusion set is the same as none",
         .worked = {0, 1, 3, 4, 5, 6},
         .through = 6,
         .completed = true,
         .excluded = std::set<int>{},
         .rest_day = 2},
        {.name = "completed, evaluated weekday does not matter",
         .worked = {0, 1, 3, 4, 5, 6},
         .through = 0,
         .completed = true,
         .rest_day = 2},
        {.name = "running through Wednesday, Tuesday free",
         .worked = {0, 2},
         .through = 2,
         .completed = false,
         .rest_day = 1},
        {.name = "running through Wednesday, Monday to Wednesday worked",
         .worked = {0, 1, 2},
         .through = 2,
         .completed = false,
         .rest_day = 6},
        {.name = "running, a free day after the evaluated one is not a candidate",
         .worked = {0, 1, 2},
         .through = 2,
         .completed = false,
         .rest_day = 6},
        {.name = "running, excluded Monday",
         .worked = {1},
         .through = 3,
         .completed = false,
         .excluded = std::set<int>{0},
         .rest_day = 2},
        {.name = "running through Sunday with Sunday free",
         .worked = {0, 1, 2, 3, 4, 5},
         .through = 6,
         .completed = false,
         .rest_day = 6},
        {.name = "out-of-range worked days are ignored",
         .worked = {-1, 7, 12},
         .through = 6,
         .completed = true,
         .rest_day = 6},
        {.name = "out-of-range worked days do not fill Monday",
         .worked = {-1, 7, 1, 2, 3, 4, 5, 6},
         .through = 6,
         .completed = true,
         .rest_day = 0},
        {.name = "out-of-range excluded days are ignored",
         .worked = {0, 1, 2, 3, 4, 5, 6},
         .through = 6,
         .completed = true,
         .excluded = std::set<int>{-7, 99},
         .rest_day = 6},
        {.name = "evaluated weekday 9 counts as Sunday",
         .worked = {0, 1, 2, 3, 4, 5},
         .through = 9,
         .completed = false,
         .rest_day = 6},
        {.name = "evaluated weekday 9 still finds Friday",
         .worked = {0, 1, 2, 3, 5},
         .through = 9,
         .completed = false,
         .rest_day = 4},
        {.name = "evaluated weekday -1 counts as Monday, Monday free",
         .worked = {1, 2},
         .through = -1,
         .completed = false,
         .rest_day = 0},
        {.name = "evaluated weekday -1 counts as Monday, Monday worked",
         .worked = {0},
         .through = -1,
         .completed = false,
         .rest_day = 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infer_dynamic_observed_sunday_weekday(c.worked, c.through, c.completed, c.excluded), c.rest_day);
    }
}

} // namespace
} // namespace velmora::domain
