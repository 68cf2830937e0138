#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QString>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/ui/common/paged_list_driver.h"

class QLineEdit;
class QProgressBar;
class QTimer;
class QWidget;

namespace velmora::ui {

class FlowLayout;
class PageControls;
class ServiceJobs;

/// What the search asks of the tab it filters.
struct EventsSearchHooks
{
    /// Shows only the loaded rows that pass the typed filter.
    std::function<void()> refilter;
    /// True when the last page shown came back without rows.
    std::function<bool()> nothing_loaded;
    /// Tells that an entered filter found no marking.
    std::function<void()> nothing_found;
};

/// The markings tab's search: the filter box with its debounce, the state of a search typed but not yet shown, and
/// the exact total of a shown search, counted in a job of its own after its page.
class EventsSearch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFilterDelayMs = 220;

    /// The box and its busy bar are children of `parent` and go into `row`.
    EventsSearch(QWidget* parent,
                 FlowLayout& row,
                 ServiceJobs& jobs,
                 application::EventService& events,
                 EventsSearchHooks hooks);

    /// The loads the search starts and the controls it writes its state into; before the first edit.
    void attach(PagedListDriver<application::MarkingListRow>& driver, PageControls& controls);

    QLineEdit* edit() const
    {
        return m_filter;
    }
    QProgressBar* busy_bar() const
    {
        return m_search_busy;
    }
    QString text() const;
    /// An edit waits for its debounce to end.
    bool debouncing() const;
    /// Nothing typed is loaded any more (the tab closes).
    void stop();

    /// Whether a page loaded with `filter` is the typed one's; if so it becomes the search shown.
    bool accept_page(const std::string& filter);
    /// Counts the total of the search shown, if it is one.
    void count_shown();
    /// Follows the page loads: a failed or dropped load must not leave the search looking busy.
    void loading_changed(bool loading);

private:
    /// The typed filter no longer matches the rows shown: only the loaded rows that pass it stay, and the tab shows
    /// that it is searching.
    void edited();
    void entered();
    void show_searching();
    void start_count();
    void update_busy();

    ServiceJobs& m_jobs;
    application::EventService& m_events;
    EventsSearchHooks m_hooks;
    PagedListDriver<application::MarkingListRow>* m_driver = nullptr;
    PageControls* m_controls = nullptr;

    QLineEdit* m_filter = nullptr;
    QTimer* m_filter_timer = nullptr;
    QProgressBar* m_search_busy = nullptr;

    /// The trimmed filter the rows shown were loaded with.
    std::string m_shown_filter;
    /// True from a filter edit until rows loaded with that filter are shown, or its load failed.
    bool m_searching = false;
    /// A search's total is being counted; another waits behind it.
    bool m_counting = false;
    bool m_count_waiting = false;
    /// Tells the count of the page shown from that of an earlier one.
    std::uint64_t m_count_generation = 0;
};

} // namespace velmora::ui
