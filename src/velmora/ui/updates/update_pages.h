#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

struct CentralWindowLink;

/// Plugs the update page over the central link's offers; the link's sources must outlive the window.
void build_update_pages(WorkspacePageSet& pages, const CentralWindowLink& link);

} // namespace velmora::ui
