#pragma once

#include "velmora/central_link/installation_activation_service.h"

namespace velmora::bootstrap {

class AppContainer;

/// Phone enrolment, device and account activation codes, the cloud attendance state push and the private relay
/// runner, over the repositories, the marking authority, the central link record, the identity and the shared HTTP
/// client. Needs `wire_central_link` first.
void wire_mobile_link(AppContainer& container);

/// The private relay step the central link facade runs: the container's relay runner for the facade's record.
central_link::PrivateRelayStep private_relay_step(AppContainer& container);

} // namespace velmora::bootstrap
