#pragma once

#include "velmora/application/presenters/paged_module_presenter.h"
#include "velmora/application/services/settings/audit_entry.h"

namespace velmora::application {

class AuditService;

/// The audit log list: pages of the audit service, the filter as its search.
class AuditPresenter : public PagedModulePresenter<AuditListEntry>
{
public:
    /// The service must outlive every job started from this presenter.
    explicit AuditPresenter(const AuditService& audit,
                            ChangeCallback on_change = {},
                            int page_size = kDefaultModulePageSize);
};

} // namespace velmora::application
