#pragma once

namespace velmora::bootstrap {

class AppContainer;

/// The central link facade over the container's marking authority, control state service, central link record,
/// installation identity and shared HTTP client, with the settings, account, employee and report services and the
/// remembered login and the private relay runner; and the recovery service the windows call through it. Needs
/// `wire_central_link` and `wire_mobile_link` first.
void wire_installation_link(AppContainer& container);

} // namespace velmora::bootstrap
