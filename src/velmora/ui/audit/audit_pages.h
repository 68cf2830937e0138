#pragma once

#include "velmora/ui/workspace/workspace_tab.h"

namespace velmora::ui {

/// Plugs the audit page (the window's runner).
void build_audit_pages(WorkspacePageSet& pages);

} // namespace velmora::ui
