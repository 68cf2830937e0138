#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the settings tab ("Configuracion") into the window's pages.
void build_settings_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
