/*
 * Plugs the audit service's paged listing into the generic presenter as its loader. Load jobs copy
 * the lambda, which still refers to the one service it captured by reference.
 */
#include "velmora/application/presenters/audit_presenter.h"

#include <string>
#include <utility>

#include "velmora/application/services/settings/audit_service.h"

namespace velmora::application {

AuditPresenter::AuditPresenter(const AuditService& audit, ChangeCallback on_change, int page_size)
    : PagedModulePresenter(
          [&audit](int page, int size, const std::string& filter_text) -> PageLoaderResult<AuditListEntry> {
              return audit.list_page(page, size, filter_text);
          },
          std::move(on_change),
          page_size)
{}

} // namespace velmora::application
