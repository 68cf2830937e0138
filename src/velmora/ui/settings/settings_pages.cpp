/*
 * Registers a factory for the Settings page, which builds a tab wired to the window's task runner
 * and change callbacks.
 */
#include "velmora/ui/settings/settings_pages.h"

#include <utility>

#include "velmora/application/services.h"
#include "velmora/ui/settings/settings_tab.h"

namespace velmora::ui {

void build_settings_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Settings, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        SettingsTabOptions options;
        // Creating the tab loads nothing; refresh_data() has to succeed before save() does
        // anything.
        options.autoload = false;
        options.task_runner = &context.task_runner;
        options.on_data_changed = context.on_structure_changed;
        options.on_theme_changed = context.on_theme_changed;
        return new SettingsTab(context.services, context.user, parent, std::move(options));
    });
}

} // namespace velmora::ui
