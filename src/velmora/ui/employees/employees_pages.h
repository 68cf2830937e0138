#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the employees page (the window's runner, its structure-changed and open-marking callbacks, the session
/// state, the clock and the central service's activation codes).
void build_employees_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
