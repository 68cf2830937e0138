#pragma once

namespace velmora::bootstrap {

class AppContainer;

/// The outbox sender, first of the lifecycle services (no batch runs on its own), and, when a vendor key is
/// configured, the installer download into "updates" beside the database and the in-process update path over ZIP
/// packages. Needs the repositories and the shared HTTP client of `wire_central_link`.
void wire_outbox_and_updates(AppContainer& container);

} // namespace velmora::bootstrap
