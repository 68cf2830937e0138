#include <cstdint>
#include <string>
#include <utility>

#include <QProgressBar>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/common/paged_list_driver.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/markings/events_tab.h"

// The total of a search's page, counted after the page is shown.

namespace velmora::ui {

namespace {

const QString kCountJob = QStringLiteral("events-count");
constexpr const char* kLogger = "velmora.ui.events";

} // namespace

void EventsTab::update_busy()
{
    m_search_busy->setVisible(m_searching || m_counting);
}

void EventsTab::count_shown_search()
{
    ++m_count_generation;
    if (m_shown_filter.empty()) {
        // The page of the whole list comes with its total; a count still running is for a search no longer shown.
        m_count_waiting = false;
        m_counting = false;
        update_busy();
        return;
    }
    start_count();
}

void EventsTab::start_count()
{
    if (m_jobs->is_running(kCountJob)) {
        // One count at a time: the newest search is counted once the running count ends.
        m_count_waiting = true;
        m_counting = true;
        update_busy();
        return;
    }
    m_count_waiting = false;
    const std::string filter = m_shown_filter;
    const std::uint64_t generation = m_count_generation;
    m_counting = true;
    update_busy();
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.timeout_ms = kPageLoadTimeoutMs;
    handlers.failed = [](const application::ErrorInfo& error) {
        // The page keeps the pages it knows of; the next load counts again.
        diagnostics::log_warning(kLogger, "events_tab.count_failed code=" + error.code);
    };
    handlers.finished = [this] {
        m_counting = false;
        if (m_count_waiting && !m_driver->closing()) {
            start_count();
        } else {
            update_busy();
        }
    };
    const bool started = m_jobs->run(
        kCountJob,
        [&events = m_events, filter] { return events.lists().count_events(filter); },
        [this, filter, generation](std::int64_t total) {
            // Only for the page still shown: a load since then counts its own search.
            if (generation != m_count_generation || filter != m_shown_filter || m_searching || m_driver->loading()) {
                return;
            }
            m_driver->apply_total(total);
        },
        std::move(handlers));
    if (!started) {
        m_counting = false;
        update_busy();
    }
}

} // namespace velmora::ui
