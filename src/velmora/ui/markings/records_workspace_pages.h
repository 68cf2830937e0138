#pragma once

#include "velmora/ui/shell/workspace_tab.h"

namespace velmora::ui {

/// The markings, schedules, results and audit pages as the main window hosts them (autoload off, the window's task
/// runner, its change callback and the container's session state and clock); null for every other page.
WorkspaceTab* build_records_workspace_page(WorkspacePage page, const WorkspacePageContext& context, QWidget* parent);

/// `fallback` with the records pages built by `build_records_workspace_page`.
WorkspacePageFactory with_records_workspace_pages(WorkspacePageFactory fallback);

} // namespace velmora::ui
