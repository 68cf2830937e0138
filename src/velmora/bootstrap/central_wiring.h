#pragma once

#include <memory>

namespace velmora::central_link {
class HttpControlStateTransport;
} // namespace velmora::central_link

namespace velmora::bootstrap {

class AppContainer;

/// The central link's shared HTTP client (15 s to read and write, 5 s to connect; closed with the container) and
/// the control state service with the vendor key of a development run's ATTENDANCE_VENDOR_PUBLIC_KEY_PATH. Needs
/// the repositories, the account service and the central link record store of `wire_services`.
void wire_central_link(AppContainer& container);

/// A control-state transport to the endpoint of the stored central link record, over the shared client; none
/// while no record is stored. The record's and the network policy's refusals pass through.
std::unique_ptr<central_link::HttpControlStateTransport> control_state_transport(AppContainer& container);

} // namespace velmora::bootstrap
