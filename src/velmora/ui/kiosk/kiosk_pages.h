#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the QR station page.
void build_kiosk_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
