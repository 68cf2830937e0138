#include "velmora/application/presenters/events_presenter.h"

#include <string>
#include <utility>

#include "velmora/application/services/markings/event_service.h"

namespace velmora::application {

EventsPresenter::EventsPresenter(const EventService& events, ChangeCallback on_change, int page_size)
    : PagedModulePresenter(
          [&events](int page, int size, const std::string& filter_text) -> PageLoaderResult<MarkingListRow> {
              return events.lists().list_events_page(page, size, filter_text);
          },
          std::move(on_change),
          page_size)
{}

} // namespace velmora::application
