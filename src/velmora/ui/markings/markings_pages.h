#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the markings page (the window's runner, its change callback, the session state and the clock).
void build_markings_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
