#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the results page (the window's runner, its attendance-change callback, report sharing and its consent).
void build_results_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
