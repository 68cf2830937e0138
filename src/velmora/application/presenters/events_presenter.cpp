#include "velmora/application/presenters/events_presenter.h"

#include <string>
#include <utility>

#include "velmora/application/services/markings/event_service.h"

namespace velmora::application {

EventsPresenter::EventsPresenter(const EventService& events, ChangeCallback on_change, int page_size)
    : PagedModulePresenter(
          [&events](int page, int size, const std::string& filter_text) -> PageLoaderResult<MarkingListRow> {
              // The page first: the tab asks for a search's total in a job of its own.
              return events.lists().list_events_page(page, size, filter_text, MarkingListService::Total::later);
          },
          std::move(on_change),
          page_size)
{}

} // namespace velmora::application
