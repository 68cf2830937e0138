#pragma once

#include "velmora/application/presenters/paged_module_presenter.h"
#include "velmora/application/services/markings/marking_list_service.h"

namespace velmora::application {

class EventService;

/// The markings list: pages of the event service, the filter as its search.
class EventsPresenter : public PagedModulePresenter<MarkingListRow>
{
public:
    /// The service must outlive every job started from this presenter.
    explicit EventsPresenter(const EventService& events,
                             ChangeCallback on_change = {},
                             int page_size = kDefaultModulePageSize);
};

} // namespace velmora::application
