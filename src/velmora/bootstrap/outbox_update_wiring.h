#pragma once

namespace velmora::bootstrap {

class AppContainer;

/// The outbox sender, first of the lifecycle services (no batch runs on its own), and, when the control state
/// service holds the maker's key, the installer download into "updates" in the configured data folder and the
/// in-process update path over ZIP packages. Needs the control state service and the shared HTTP client of
/// `wire_central_link`.
void wire_outbox_and_updates(AppContainer& container);

} // namespace velmora::bootstrap
