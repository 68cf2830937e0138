#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/application/error_info.h"
#include "velmora/application/pagination.h"
#include "velmora/application/presenters/module_view_state.h"
#include "velmora/application/presenters/page_load_job.h"
#include "velmora/domain/text.h"
#include "velmora/support/blocking_call_probe.h"

namespace velmora::application {

/// Holds the view state of one paged list and loads its pages through a loader. Every operation replaces the
/// whole state and then calls the change callback once with it. No lock: the presenter belongs to one thread (the
/// UI thread); work for another thread goes through `start_load`, whose job carries copies only.
template <typename Row>
class PagedModulePresenter
{
public:
    using State = ModuleViewState<Row>;
    using Loader = PageLoader<Row>;
    using ChangeCallback = std::function<void(const State&)>;

    /// A page size below 1 becomes 1.
    explicit PagedModulePresenter(Loader loader, ChangeCallback on_change = {}, int page_size = kDefaultModulePageSize)
        : m_loader(std::move(loader))
        , m_on_change(std::move(on_change))
    {
        m_state.page_size = std::max(1, page_size);
    }

    const State& state() const
    {
        return m_state;
    }

    /// Trimmed; back to page 1.
    void set_filter(std::string_view value)
    {
        State next = m_state;
        next.filter_text = domain::trim(value);
        next.page = 1;
        replace(std::move(next));
    }

    void select(std::optional<std::int64_t> value)
    {
        State next = m_state;
        next.selected_id = value;
        replace(std::move(next));
    }

    /// Clamped to the pages of the last loaded total.
    void go_to_page(std::int64_t page)
    {
        State next = m_state;
        next.page = static_cast<int>(std::clamp<std::int64_t>(page, 1, m_state.total_pages()));
        replace(std::move(next));
    }

    /// Clamped to 1..200; back to page 1.
    void set_page_size(int size)
    {
        State next = m_state;
        next.page = 1;
        next.page_size = std::clamp(size, 1, kMaximumPageSize);
        replace(std::move(next));
    }

    /// The page (at least 1) and the trimmed filter in one change, as a tab restores them before a load.
    void configure(int page, std::string_view filter_text)
    {
        State next = m_state;
        next.page = std::max(1, page);
        next.filter_text = domain::trim(filter_text);
        replace(std::move(next));
    }

    void begin(std::string correlation_id = {})
    {
        State next = m_state;
        next.loading = true;
        next.progress = 0;
        next.message = kLoadingMessage;
        next.error.reset();
        next.correlation_id = std::move(correlation_id);
        replace(std::move(next));
    }

    /// Clamped to 0..100.
    void progress(int value, std::string message = {})
    {
        State next = m_state;
        next.progress = std::clamp(value, 0, 100);
        next.message = std::move(message);
        replace(std::move(next));
    }

    /// Ignored, without notification, when the state waits for another load.
    void accept_result(std::vector<Row> rows, std::int64_t total, const std::string& correlation_id)
    {
        if (is_stale(correlation_id)) {
            return;
        }
        replace(loaded_state(std::move(rows), total, std::nullopt, correlation_id));
    }

    /// Keeps the rows, total and progress; ignored, without notification, when the state waits for another load.
    void fail(const ErrorInfo& error, const std::string& correlation_id)
    {
        if (is_stale(correlation_id)) {
            return;
        }
        State next = m_state;
        next.loading = false;
        next.message.clear();
        next.error = error;
        next.correlation_id = correlation_id;
        replace(std::move(next));
    }

    /// The (page, size, filter) a load of the current state asks for.
    PageQuery snapshot() const
    {
        return PageQuery{m_state.page, m_state.page_size, m_state.filter_text};
    }

    /// Marks the load as begun and hands back a job that any thread may run; its outcome goes to `finish_load` on
    /// this presenter's thread.
    PageLoadJob<Row> start_load(std::string correlation_id = {})
    {
        begin(correlation_id);
        return PageLoadJob<Row>(m_loader, snapshot(), std::move(correlation_id));
    }

    /// Applies a job's outcome in one change: the rows, the total and, from a `Page`, the page and size the
    /// service settled on; a failure keeps the earlier rows. Stale outcomes are ignored like `accept_result`.
    void finish_load(PageLoadOutcome<Row> outcome)
    {
        if (outcome.error) {
            fail(*outcome.error, outcome.correlation_id);
            return;
        }
        if (is_stale(outcome.correlation_id)) {
            return;
        }
        replace(loaded_state(std::move(outcome.rows), outcome.total, outcome.served, outcome.correlation_id));
    }

    /// Loads the current page on the calling thread and returns the final state. Never throws for a failing
    /// loader: its classified error lands in the state.
    const State& load()
    {
        // Only lists built without a task runner load here, and they block on purpose.
        const support::IntendedBlocking intended;
        const auto job = start_load();
        finish_load(job.run());
        return m_state;
    }

private:
    static constexpr std::string_view kLoadingMessage = "Cargando…";

    bool is_stale(const std::string& correlation_id) const
    {
        return !m_state.correlation_id.empty() && m_state.correlation_id != correlation_id;
    }

    State loaded_state(std::vector<Row> rows,
                       std::int64_t total,
                       const std::optional<PageRequest>& served,
                       const std::string& correlation_id) const
    {
        State next = m_state;
        next.loading = false;
        next.progress = 100;
        next.message.clear();
        next.rows = std::move(rows);
        next.total = std::max<std::int64_t>(0, total);
        if (served) {
            next.page = std::max(1, served->page);
            next.page_size = std::max(1, served->page_size);
        }
        next.error.reset();
        next.correlation_id = correlation_id;
        return next;
    }

    void replace(State next)
    {
        m_state = std::move(next);
        if (m_on_change) {
            m_on_change(m_state);
        }
    }

    Loader m_loader;
    ChangeCallback m_on_change;
    State m_state;
};

} // namespace velmora::application
