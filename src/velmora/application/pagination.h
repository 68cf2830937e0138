#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::application {

/// One page of a paged list. `page` is 1-based.
template <typename T>
struct Page
{
    std::vector<T> items;
    int page = 1;
    int page_size = 1;
    std::int64_t total_items = 0;
    /// False when `total_items` is only a lower bound, as a list that counts its matches later gives it.
    bool total_exact = true;

    /// At least 1, also for an empty list.
    std::int64_t total_pages() const
    {
        const std::int64_t size = std::max(page_size, 1);
        return std::max<std::int64_t>(1, (total_items + size - 1) / size);
    }

    bool has_previous() const
    {
        return page > 1;
    }

    bool has_next() const
    {
        return page < total_pages();
    }

    bool operator==(const Page&) const = default;
};

struct PageRequest
{
    int page = 1;
    int page_size = 1;

    bool operator==(const PageRequest&) const = default;
};

inline constexpr int kMaximumPageSize = 200;

/// Page at least 1, page size between 1 and `maximum_page_size`.
PageRequest normalize_page(int page, int page_size, int maximum_page_size = kMaximumPageSize);

} // namespace velmora::application
