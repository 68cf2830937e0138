/*
 * Turns a requested page and a typed search into values a list query can bind.
 */
#include "velmora/persistence/repositories/repository_paging.h"

#include <algorithm>

#include "velmora/domain/text.h"

namespace velmora::persistence {

PageWindow page_window(int page, int page_size)
{
    PageWindow window;
    window.page = std::max(1, page);
    window.limit = std::clamp(page_size, 1, kMaximumListPageSize);
    // Widened to 64 bits before multiplying, so a huge page number cannot overflow int; page 3
    // with limit 50 gives offset 100.
    window.offset = (static_cast<std::int64_t>(window.page) - 1) * window.limit;
    return window;
}

std::optional<std::string> search_like_pattern(std::string_view search)
{
    const std::string normalized = domain::normalize_search_text(search);
    if (normalized.empty()) {
        return std::nullopt;
    }
    return "%" + normalized + "%";
}

} // namespace velmora::persistence
