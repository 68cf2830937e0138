/*
 * Checks page arithmetic with two tables of cases. One sends raw requests through normalize_page,
 * the other builds Page values without rows and reads the counts they derive.
 */
#include "velmora/application/pagination.h"

#include <string>

#include <gtest/gtest.h>

namespace velmora::application {
namespace {

TEST(PaginationTest, NormalizesPageRequests)
{
    struct Case
    {
        const char* name;
        int page;
        int page_size;
        int maximum;
        PageRequest expected;
    };
    // The expected size stays between 1 and the maximum, and 1 wins when the maximum is 0, so 80
    // becomes 1.
    const Case cases[] = {
        {"zeros", 0, 0, kMaximumPageSize, {1, 1}},
        {"size above the maximum", 3, 500, kMaximumPageSize, {3, 200}},
        {"negative page and size", -4, -20, kMaximumPageSize, {1, 1}},
        {"size at the maximum", 2, 200, kMaximumPageSize, {2, 200}},
        {"own maximum", 1, 80, 50, {1, 50}},
        {"maximum below one", 1, 80, 0, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_page(c.page, c.page_size, c.maximum), c.expected);
    }
}

TEST(PaginationTest, DerivesPageCountAndNeighbours)
{
    struct Case
    {
        const char* name;
        int page;
        int page_size;
        std::int64_t total_items;
        std::int64_t total_pages;
        bool has_previous;
        bool has_next;
    };
    // The page count is the total divided by the size, rounded up and at least 1: 101 items at 50
    // make 3, 100 make 2. Page 5 of 3 still has a previous page but no next one.
    const Case cases[] = {
        {"no items still make one page", 1, 50, 0, 1, false, false},
        {"first of three", 1, 50, 101, 3, false, true},
        {"last of three", 3, 50, 101, 3, true, false},
        {"exact fit", 2, 50, 100, 2, true, false},
        {"page past the end", 5, 50, 101, 3, true, false},
        {"unset size counts as one", 1, 0, 3, 3, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No rows are given, so the counts can only come from the three numbers.
        const Page<std::string> page{{}, c.page, c.page_size, c.total_items};
        EXPECT_EQ(page.total_pages(), c.total_pages);
        EXPECT_EQ(page.has_previous(), c.has_previous);
        EXPECT_EQ(page.has_next(), c.has_next);
    }
}

} // namespace
} // namespace velmora::application
