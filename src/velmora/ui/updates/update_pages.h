#pragma once

#include <filesystem>

#include "velmora/ui/updates/updater_launch.h"
#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::application {
class UpdateOfferSource;
} // namespace velmora::application

namespace velmora::ui {

/// What the update page takes of the central link: its offers and how the update applier is started.
struct UpdatePageLink
{
    application::UpdateOfferSource& offers;
    /// The "updates" folder of the data folder.
    std::filesystem::path updates_dir;
    /// The database the container opened.
    std::filesystem::path database_file;
    DetachedStart start_detached;
};

/// Plugs the update page over the central link's offers; the offers must outlive the window.
void build_update_pages(WorkspacePageSet& pages, const UpdatePageLink& link);

} // namespace velmora::ui
