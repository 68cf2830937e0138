#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/application/error_info.h"
#include "velmora/application/pagination.h"
#include "velmora/application/presenters/module_view_state.h"

namespace velmora::application {

/// A loader's rows without page information: the page and size stay those that were asked for. No total means
/// the number of rows.
template <typename Row>
struct LoadedRows
{
    std::vector<Row> items;
    std::optional<std::int64_t> total;
};

/// A `Page` carries the page and size the service clamped the request to; the presenter adopts them.
template <typename Row>
using PageLoaderResult = std::variant<Page<Row>, LoadedRows<Row>>;

/// Page, page size, filter text. Runs on whatever thread runs the load, so it must not touch UI state.
template <typename Row>
using PageLoader = std::function<PageLoaderResult<Row>(int page, int page_size, const std::string& filter_text)>;

/// The result of one load, to be applied on the presenter's thread.
template <typename Row>
struct PageLoadOutcome
{
    std::string correlation_id;
    std::vector<Row> rows;
    std::int64_t total = 0;
    /// Set when the loader returned a `Page`.
    std::optional<PageRequest> served;
    /// Set when the loader failed; then there are no rows.
    std::optional<ErrorInfo> error;
};

/// One load detached from its presenter: a copy of the loader and of the query, so a worker thread can run it while
/// the presenter stays with the UI thread.
template <typename Row>
class PageLoadJob
{
public:
    PageLoadJob(PageLoader<Row> loader, PageQuery query, std::string correlation_id)
        : m_loader(std::move(loader))
        , m_query(std::move(query))
        , m_correlation_id(std::move(correlation_id))
    {}

    const PageQuery& query() const
    {
        return m_query;
    }
    const std::string& correlation_id() const
    {
        return m_correlation_id;
    }

    /// Never throws: a failure of the loader comes back classified in `error`.
    PageLoadOutcome<Row> run() const
    {
        PageLoadOutcome<Row> outcome;
        outcome.correlation_id = m_correlation_id;
        try {
            auto result = m_loader(m_query.page, m_query.page_size, m_query.filter_text);
            if (auto* page = std::get_if<Page<Row>>(&result)) {
                outcome.rows = std::move(page->items);
                outcome.total = page->total_items;
                outcome.served = PageRequest{page->page, page->page_size};
            } else {
                auto& loaded = std::get<LoadedRows<Row>>(result);
                outcome.total = loaded.total.value_or(static_cast<std::int64_t>(loaded.items.size()));
                outcome.rows = std::move(loaded.items);
            }
        } catch (...) {
            outcome.rows.clear();
            outcome.total = 0;
            outcome.served.reset();
            outcome.error = classify_exception(std::current_exception());
        }
        return outcome;
    }

private:
    PageLoader<Row> m_loader;
    PageQuery m_query;
    std::string m_correlation_id;
};

} // namespace velmora::application
