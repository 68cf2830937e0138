#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the dashboard page into the window's page set.
void build_dashboard_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
