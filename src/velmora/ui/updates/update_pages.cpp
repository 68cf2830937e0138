/*
 * Registers the factory that creates the update panel and gives it the data for starting the
 * applier.
 */
#include "velmora/ui/updates/update_pages.h"

#include <utility>

#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::ui {

void build_update_pages(WorkspacePageSet& pages, const UpdatePageLink& link)
{
    // The factory keeps its own copy of link, but offers inside it remains a reference. The launch
    // environment is gathered anew for each page created.
    pages.plug(WorkspacePage::Update, [link](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        UpdateOfferPanelOptions options;
        options.launch = current_updater_launch_environment(link.updates_dir, link.database_file, link.start_detached);
        return new UpdateOfferPanel(link.offers, context.task_runner, std::move(options), parent);
    });
}

} // namespace velmora::ui
