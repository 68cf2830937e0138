#include "velmora/ui/markings/events_search.h"

#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/text.h"
#include "velmora/ui/common/flow_layout.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/common/search_text.h"
#include "velmora/ui/foundation/service_jobs.h"

namespace velmora::ui {

namespace {

const QString kSearchingText = QStringLiteral("Buscando marcaciones...");
const QString kCountJob = QStringLiteral("events-count");
constexpr const char* kLogger = "velmora.ui.events";

} // namespace

EventsSearch::EventsSearch(
    QWidget* parent, FlowLayout& row, ServiceJobs& jobs, application::EventService& events, EventsSearchHooks hooks)
    : QObject(parent)
    , m_jobs(jobs)
    , m_events(events)
    , m_hooks(std::move(hooks))
{
    m_filter = new QLineEdit(parent);
    m_filter->setObjectName(QStringLiteral("eventsFilterEdit"));
    m_filter->setPlaceholderText(
        QStringLiteral("Filtrar marcaciones (empleado, tipo, metodo, fecha, registrado por)..."));
    m_filter->setClearButtonEnabled(true);
    m_filter->setToolTip(QStringLiteral("Filtrar listado de marcaciones"));
    m_filter->setMinimumWidth(280);
    cap_search_field(*m_filter, QString::fromStdString(application::marking_search_too_long_message()));
    keep_placeholder_whole(m_filter);
    m_search_busy = new QProgressBar(parent);
    m_search_busy->setObjectName(QStringLiteral("eventsSearchBusy"));
    m_search_busy->setRange(0, 0);
    m_search_busy->setTextVisible(false);
    m_search_busy->setFixedSize(90, 10);
    m_search_busy->hide();
    row.addWidget(m_filter);
    row.addWidget(m_search_busy);

    m_filter_timer = new QTimer(this);
    m_filter_timer->setSingleShot(true);
    m_filter_timer->setInterval(kFilterDelayMs);
    connect(m_filter_timer, &QTimer::timeout, this, [this] {
        if (m_driver != nullptr) {
            m_driver->first_page();
        }
    });
    connect(m_filter, &QLineEdit::textChanged, this, [this] {
        edited();
        m_filter_timer->start();
    });
    connect(m_filter, &QLineEdit::returnPressed, this, [this] { entered(); });
}

void EventsSearch::attach(PagedListDriver<application::MarkingListRow>& driver, PageControls& controls)
{
    m_driver = &driver;
    m_controls = &controls;
}

QString EventsSearch::text() const
{
    return m_filter->text();
}

bool EventsSearch::debouncing() const
{
    return m_filter_timer->isActive();
}

void EventsSearch::stop()
{
    m_filter_timer->stop();
}

bool EventsSearch::accept_page(const std::string& filter)
{
    if (filter != domain::trim(m_filter->text().toStdString())) {
        // Rows of an earlier filter: those of the typed one are on their way.
        return false;
    }
    m_shown_filter = filter;
    m_searching = false;
    return true;
}

void EventsSearch::loading_changed(bool loading)
{
    if (loading || !m_searching) {
        return;
    }
    // The answer of an earlier filter was left out and the page controls took its count: the search for the typed
    // filter is still to come. Without one coming (a failed load), the rows shown stay and the controls show the
    // page they belong to, or the load's error.
    if (m_filter_timer->isActive() || m_driver->refresh_queued()) {
        show_searching();
    } else {
        m_searching = false;
        if (m_controls->page_label()->text() == kSearchingText) {
            m_controls->show_page(m_driver->page(), m_driver->total_pages(), m_driver->page_size());
        }
        update_busy();
    }
}

void EventsSearch::edited()
{
    if (!m_searching && domain::trim(m_filter->text().toStdString()) == m_shown_filter) {
        return;
    }
    m_searching = true;
    // The rows loaded stay until those of the typed filter come (a failed search leaves them), and only those that
    // pass the typed filter are shown meanwhile.
    m_hooks.refilter();
    show_searching();
}

void EventsSearch::show_searching()
{
    if (m_controls == nullptr) {
        return;
    }
    m_controls->show_message(kSearchingText);
    m_controls->previous_button()->setEnabled(false);
    m_controls->next_button()->setEnabled(false);
    update_busy();
}

void EventsSearch::entered()
{
    m_filter_timer->stop();
    if (m_driver == nullptr) {
        return;
    }
    m_driver->first_page([this](bool applied) {
        if (applied && !m_filter->text().trimmed().isEmpty() && m_hooks.nothing_loaded()) {
            m_hooks.nothing_found();
        }
    });
}

void EventsSearch::update_busy()
{
    m_search_busy->setVisible(m_searching || m_counting);
}

void EventsSearch::count_shown()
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

void EventsSearch::start_count()
{
    if (m_jobs.is_running(kCountJob)) {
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
    const bool started = m_jobs.run(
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
