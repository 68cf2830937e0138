#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/error_info.h"

namespace velmora::application {

inline constexpr int kDefaultModulePageSize = 50;

/// Everything a paged list shows at one moment. A presenter replaces it as a whole on every change, so a copy
/// handed to another thread never changes under it.
template <typename Row>
struct ModuleViewState
{
    bool loading = false;
    /// Trimmed; handed to the loader as the search.
    std::string filter_text;
    int page = 1;
    int page_size = kDefaultModulePageSize;
    std::int64_t total = 0;
    std::vector<Row> rows;
    std::optional<std::int64_t> selected_id;
    /// 0 to 100.
    int progress = 0;
    std::string message;
    /// The classified failure of the last load; the rows of the page before it stay.
    std::optional<ErrorInfo> error;
    /// The load whose result this state waits for; empty accepts any result.
    std::string correlation_id;

    /// At least 1, also for an empty list.
    std::int64_t total_pages() const
    {
        const std::int64_t size = std::max(page_size, 1);
        return std::max<std::int64_t>(1, (total + size - 1) / size);
    }
};

/// What one load asks for, copied out of the state on the thread that owns the presenter.
struct PageQuery
{
    int page = 1;
    int page_size = kDefaultModulePageSize;
    std::string filter_text;

    bool operator==(const PageQuery&) const = default;
};

} // namespace velmora::application
