#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the schedules page (the window's runner, its structure-change callback, the settings and the clock).
void build_schedules_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
