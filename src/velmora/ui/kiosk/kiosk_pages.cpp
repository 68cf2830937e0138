/*
 * Registers the factory that builds the kiosk page from a workspace context, passing on its
 * services, user id and change callbacks, with autoload switched off.
 */
#include "velmora/ui/kiosk/kiosk_pages.h"

#include <utility>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/ui/kiosk/kiosk_tab.h"

namespace velmora::ui {

void build_kiosk_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Kiosk, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        KioskTabOptions options;
        options.autoload = false;
        // Passed as an address, so the runner has to outlive the tab's use of it.
        options.task_runner = &context.task_runner;
        options.on_attendance_changed = context.on_attendance_changed;
        options.on_company_name_changed = context.on_company_name_changed;
        return new KioskTab(context.services, context.user.user_id, parent, std::move(options));
    });
}

} // namespace velmora::ui
