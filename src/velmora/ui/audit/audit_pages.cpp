/*
 * Registers a factory for the audit page, which builds its tab on the context's audit service and
 * task runner.
 */
#include "velmora/ui/audit/audit_pages.h"

#include <utility>

#include "velmora/application/services.h"
#include "velmora/ui/audit/audit_tab.h"

namespace velmora::ui {

void build_audit_pages(WorkspacePageSet& pages)
{
    pages.plug(WorkspacePage::Audit, [](const WorkspacePageContext& context, QWidget* parent) -> WorkspaceTab* {
        AuditTabOptions options;
        // The constructor then loads nothing: rows wait for a later refresh_data() or filter edit.
        options.autoload = false;
        options.task_runner = &context.task_runner;
        return new AuditTab(context.services.audit, parent, std::move(options));
    });
}

} // namespace velmora::ui
