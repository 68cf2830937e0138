#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::persistence {

/// Largest page any paged list returns.
inline constexpr int kMaximumListPageSize = 200;

/// The rows of one page and the number of rows matching the filters over all pages.
template <class Row>
struct RowPage
{
    std::vector<Row> rows;
    std::int64_t total = 0;
    /// False when `total` is only a lower bound (see the list that says so).
    bool total_exact = true;
};

/// LIMIT and OFFSET of a page: page = max(1, page), limit = page size clamped to 1..200,
/// offset = (page - 1) * limit.
struct PageWindow
{
    int page = 1;
    int limit = 1;
    std::int64_t offset = 0;
};

PageWindow page_window(int page, int page_size);

/// "%" + normalize_search_text(search) + "%", or nothing when the normalised text is empty. Not escaped: "%" and
/// "_" typed by the user keep their LIKE meaning. Compared with attendance_normalize(column) LIKE ?.
std::optional<std::string> search_like_pattern(std::string_view search);

} // namespace velmora::persistence
